#!/usr/bin/env python3
# make_link_pdf.py PATH [URI]: a one-page PDF with a line of text and, when a URI is given, a link
# annotation over it; small enough to read by eye when a driven test fails on it.
import sys
text = b"BT /F1 24 Tf 72 720 Td (Akta sprawy Kovra) Tj ET"
annots = b" /Annots [6 0 R]" if len(sys.argv) > 2 else b""
objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
           b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
           b" /Resources << /Font << /F1 5 0 R >> >>" + annots + b" >>",
           b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream",
           b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
if len(sys.argv) > 2:
    objects.append(b"<< /Type /Annot /Subtype /Link /Rect [72 710 300 745] /Border [0 0 0]"
                   b" /A << /S /URI /URI (" + sys.argv[2].encode() + b") >> >>")
out = b"%PDF-1.7\n"
offsets = []
for number, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
out += b"trailer\n<< /Root 1 0 R /Size %d >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(sys.argv[1], "wb").write(out)
