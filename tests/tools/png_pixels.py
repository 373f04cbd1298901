"""Decodes a PNG with Pillow and prints what a viewer would see.

Output: "mode width height", "description <text>", "dpi <x> <y>" (as Pillow reads the pHYs
chunk, to two decimals; "dpi none" without one), then one line per pixel row with the
levels separated by blanks, top row first. Run with -W error so that any decoder warning
fails the caller.
"""
import sys

from PIL import Image


def main(path):
    with Image.open(path) as image:
        image.load()
        print(image.mode, image.width, image.height)
        print("description", image.info.get("Description", ""))
        dpi = image.info.get("dpi")
        print("dpi", "none" if dpi is None else "%.2f %.2f" % (float(dpi[0]), float(dpi[1])))
        pixels = image.load()
        for row in range(image.height):
            print(" ".join(str(pixels[col, row]) for col in range(image.width)))


if __name__ == "__main__":
    main(sys.argv[1])
