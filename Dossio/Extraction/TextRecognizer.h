#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

// The first page of a document as a bitmap, with the EXIF orientation (1 to 8, 1 upright) that
// tells how to turn it upright. Rendered PDF pages are always upright.
struct PageImage
{
    QImage image;
    int orientation = 1;
};

// One recognised line of text. The box is normalised to the upright image (0 to 1) with its origin
// at the bottom left, so a larger y is higher up the page.
struct TextObservation
{
    QString text;
    double confidence = 0;
    QRectF boundingBox;

    bool operator==(const TextObservation &) const = default;
};

// Text recognition of one page image. Implementations hold no state between calls and may be called
// from several threads at once.
class TextRecognizer
{
public:
    virtual ~TextRecognizer() = default;

    // The lines in reading order; nothing when the recognition itself fails.
    virtual std::optional<QList<TextObservation>> recognize(const PageImage &page) const = 0;
};
