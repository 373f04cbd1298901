"""Decodes a greyscale TIFF with Pillow and lists what a viewer would see.

Output: "mode width height", then "description <text>", "software <text>", "date <text>",
then one "column row level" line (1-based) per nonzero pixel, row by row.
Run with -W error so that any decoder warning fails the caller.
"""
import sys

from PIL import Image


def main(path):
    with Image.open(path) as image:
        image.load()
        tags = image.tag_v2
        print(image.mode, image.width, image.height)
        print("description", tags.get(270, ""))
        print("software", tags.get(305, ""))
        print("date", tags.get(306, ""))
        pixels = image.load()
        for row in range(image.height):
            for col in range(image.width):
                level = pixels[col, row]
                if level:
                    print(col + 1, row + 1, level)


if __name__ == "__main__":
    main(sys.argv[1])
