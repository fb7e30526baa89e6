# Turns the 24/32-bit XWD dump of an X screen (xwd -root) into a PNG, with no imaging library.
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
h = struct.unpack('>25I', data[:100])
header_size, version, fmt, depth, width, height = h[0], h[1], h[2], h[3], h[4], h[5]
byte_order, bpp, bytes_per_line, ncolors = h[7], h[11], h[12], h[19]
off = header_size + ncolors * 12
px = data[off:]
rows = []
for y in range(height):
    line = px[y*bytes_per_line:(y+1)*bytes_per_line]
    out = bytearray(b'\x00')
    for x in range(width):
        p = line[x*4:x*4+4]
        if byte_order == 0:  # LSB first: B G R X
            b, g, r = p[0], p[1], p[2]
        else:
            r, g, b = p[1], p[2], p[3]
        out += bytes((r, g, b))
    rows.append(bytes(out))
raw = b''.join(rows)
def chunk(t, d):
    c = struct.pack('>I', len(d)) + t + d
    return c + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) \
    + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
open(sys.argv[2], 'wb').write(png)
print(width, height, bpp, byte_order)
