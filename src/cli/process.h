// What a command-line program sets up before its run and checks after it.
#pragma once

/// Before anything is opened: any of descriptors 0, 1, 2 that the caller left closed is held by
/// /dev/null (else the first file opened would take it and receive console text), and SIGXFSZ
/// is ignored (at the file-size limit a write then fails with an error the writers report, and
/// the results file takes back its partial row, instead of the signal ending the run).
void prepare_process();

/// After the run: flushes stdout and, when what was written there did not arrive (a full
/// disk, /dev/full), prints an ERROR and turns a status of 0 into 1. Returns the status.
int finish_process(int status);
