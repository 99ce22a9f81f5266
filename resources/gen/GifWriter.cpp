/*
 * Encodes frames of one size as a looping GIF89a animation. Encode maps each pixel's alpha
 * straight to a palette index, so one global 256-colour table of ink blended onto the matte serves
 * every frame. CompressLzw turns each frame's index bytes into variable-width LZW codes through
 * BitWriter and splits them into sub-blocks.
 */
#include "GifWriter.h"

#include <QHash>

namespace {

// Packs codes least significant bit first, as GIF requires; fewer than 8 bits wait in m_nBuffer
// between calls, so 7 leftover bits plus a 12-bit code fit in 32 bits.
class BitWriter
{
public:
    void Write(int code, int width)
    {
        m_nBuffer |= static_cast<quint32>(code) << m_nBits;
        m_nBits += width;
        while (m_nBits >= 8) {
            m_bytes.append(static_cast<char>(m_nBuffer & 0xFF));
            m_nBuffer >>= 8;
            m_nBits -= 8;
        }
    }
    QByteArray Finish()
    {
        if (m_nBits > 0)
            m_bytes.append(static_cast<char>(m_nBuffer & 0xFF));
        m_nBuffer = 0;
        m_nBits = 0;
        return m_bytes;
    }

private:
    QByteArray m_bytes;
    quint32 m_nBuffer = 0;
    int m_nBits = 0;
};

void appendWord(QByteArray& out, int value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

} // namespace

QByteArray GifWriter::CompressLzw(const QByteArray& indexes)
{
    const int minCodeSize = 8;
    // Codes 0 to 255 are the indexes themselves, 256 clears the table, 257 ends the data, and new
    // strings get 258 upward.
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;

    BitWriter bits;
    QHash<int, int> table; // (prefix code << 8 | byte) -> code
    int codeSize = minCodeSize + 1;
    int lastCode = endCode;
    int current = -1;

    bits.Write(clearCode, codeSize);
    for (const char ch : indexes) {
        const int value = static_cast<unsigned char>(ch);
        if (current < 0) {
            current = value;
            continue;
        }
        // A string is keyed by its prefix code and next byte; prefixes stay at most 4095, so a key
        // fits in 20 bits.
        const int key = (current << 8) | value;
        const auto found = table.constFind(key);
        if (found != table.constEnd()) {
            current = found.value();
            continue;
        }
        bits.Write(current, codeSize);
        ++lastCode;
        table.insert(key, lastCode);
        // The width grows once the newest code reaches the current limit: code 512 moves the
        // writer from 9 to 10 bits.
        if (lastCode >= (1 << codeSize))
            ++codeSize;
        // 4095 is the largest 12-bit code; the clear code goes out at 12 bits and coding restarts
        // with 9-bit codes and an empty table.
        if (lastCode == 4095) {
            bits.Write(clearCode, codeSize);
            table.clear();
            codeSize = minCodeSize + 1;
            lastCode = endCode;
        }
        current = value;
    }
    if (current >= 0)
        bits.Write(current, codeSize);
    bits.Write(endCode, codeSize);
    const QByteArray data = bits.Finish();

    QByteArray out;
    out.append(static_cast<char>(minCodeSize));
    // Sub-blocks hold at most 255 bytes behind a length byte: 600 bytes of data become 255, 255
    // and 90, and a zero length ends them.
    for (int pos = 0; pos < data.size(); pos += 255) {
        const int n = qMin(255, data.size() - pos);
        out.append(static_cast<char>(n));
        out.append(data.constData() + pos, n);
    }
    out.append('\0');
    return out;
}

QByteArray GifWriter::Encode(const QVector<QImage>& frames, const QColor& ink, const QColor& matte,
                             int delayCs, int alphaThreshold)
{
    if (frames.isEmpty())
        return QByteArray();
    const int width = frames.first().width();
    const int height = frames.first().height();

    // Palette: index 0 transparent, index k the ink at coverage k/255 on the matte.
    QByteArray palette;
    // Entry k blends matte and ink by k/255: with a white matte and black ink, entry 128 is grey
    // 127.
    for (int k = 0; k < 256; ++k) {
        const double a = k / 255.0;
        palette.append(static_cast<char>(qRound(matte.red() * (1 - a) + ink.red() * a)));
        palette.append(static_cast<char>(qRound(matte.green() * (1 - a) + ink.green() * a)));
        palette.append(static_cast<char>(qRound(matte.blue() * (1 - a) + ink.blue() * a)));
    }

    QByteArray out("GIF89a");
    appendWord(out, width);
    appendWord(out, height);
    // 0xF7 sets the global-table flag, a colour resolution of 8 bits and a size field of 7,
    // meaning 2^(7+1) = 256 entries.
    out.append(static_cast<char>(0xF7)); // global table of 256 colours, 8 bits per primary
    out.append('\0');                    // background index
    out.append('\0');                    // square pixels
    out.append(palette);

    // Loop for ever.
    out.append("\x21\xFF\x0B", 3);
    out.append("NETSCAPE2.0");
    // A 3-byte sub-block holding 1 and a 16-bit loop count of 0, which means no end, then the
    // terminator.
    out.append("\x03\x01\x00\x00\x00", 5);

    for (const QImage& source : frames) {
        const QImage image = source.convertToFormat(QImage::Format_ARGB32);
        QByteArray indexes;
        indexes.reserve(width * height);
        for (int y = 0; y < height; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                const int alpha = qAlpha(line[x]);
                // The index equals the coverage, matching palette entry k; qMax keeps a zero alpha
                // off the transparent index when the threshold is 0. With the default 40, alpha 39
                // gives 0 and alpha 200 gives 200.
                indexes.append(static_cast<char>(alpha < alphaThreshold ? 0 : qMax(1, alpha)));
            }
        }
        // Graphic control: restore to background after the frame, transparent index 0.
        out.append("\x21\xF9\x04", 3);
        // Packed byte 9: disposal method 2 in bits 2 to 4, transparent flag in bit 0.
        out.append(static_cast<char>((2 << 2) | 1));
        appendWord(out, delayCs);
        out.append('\0');
        out.append('\0');
        // Image descriptor covering the whole picture, no local palette.
        out.append('\x2C');
        appendWord(out, 0);
        appendWord(out, 0);
        appendWord(out, width);
        appendWord(out, height);
        out.append('\0');
        out.append(CompressLzw(indexes));
    }
    out.append('\x3B');
    return out;
}
