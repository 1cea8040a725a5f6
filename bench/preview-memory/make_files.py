"""The pictures run.sh starts from.

make_files.py FOLDER
    small.ppm: 34 x 34 pixels of noise (cjpeg makes the progressive JPEG of it);
    photo.ppm: 8064 x 6048 pixels, a phone photo's size.
make_files.py --declare SIDE IN.jpg OUT.jpg
    OUT.jpg: IN.jpg, a progressive JPEG, whose frame header declares SIDE x SIDE pixels.
"""

import random
import sys


def make_pictures(folder):
    random.seed(7)
    side = 34
    with open(f"{folder}/small.ppm", "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (side, side))
        out.write(bytes(random.randrange(256) for _ in range(side * side * 3)))
    # Smooth colour ramps: decoding costs what any photo of that size costs, and the recogniser
    # finds no marks to spend its time on.
    width, height = 8064, 6048
    row = bytearray(width * 3)
    row[0::3] = bytes(x * 255 // width for x in range(width))
    row[2::3] = bytes([160]) * width
    with open(f"{folder}/photo.ppm", "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (width, height))
        for y in range(height):
            row[1::3] = bytes([y * 255 // height]) * width
            out.write(row)


def declare(side, source, target):
    data = bytearray(open(source, "rb").read())
    # Marker, length (2), precision (1), then height and width, big-endian.
    frame = data.index(b"\xff\xc2")
    data[frame + 5:frame + 9] = side.to_bytes(2, "big") * 2
    open(target, "wb").write(data)


if __name__ == "__main__":
    if sys.argv[1] == "--declare":
        declare(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    else:
        make_pictures(sys.argv[1])
