# N plain vCard 3.0 cards with UIDs bench-0 .. bench-(N-1), on standard output: the cards the
# CardDAV benches send, so that their figures compare.
import sys

n = int(sys.argv[1])
for i in range(n):
    sys.stdout.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bench-%d\r\nN:Lovelace%d;Ada;;;\r\n"
                     "FN:Ada Lovelace%d\r\nADR:;;%d Main Street;Springfield;IL;%05d;\r\n"
                     "TEL:+1 555 %07d\r\nEMAIL:ada%d@example.org\r\nEND:VCARD\r\n"
                     % (i, i, i, i, i % 100000, i, i))
