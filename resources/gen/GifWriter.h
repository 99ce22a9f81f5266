#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QVector>

// Writes looping GIF animations. Every frame is mapped onto one palette of
// 256 colours; index 0 is transparent.
class GifWriter
{
public:
    // frames: ARGB images of one size. Pixels below the alpha threshold
    // become transparent, the others are put on the matte colour, and each
    // frame is shown for delayCs hundredths of a second.
    static QByteArray Encode(const QVector<QImage>& frames, const QColor& ink, const QColor& matte,
                             int delayCs, int alphaThreshold = 40);

    // LZW data of one frame of 8-bit indexes, in GIF sub-blocks.
    static QByteArray CompressLzw(const QByteArray& indexes);
};
