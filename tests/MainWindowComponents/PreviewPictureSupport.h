#pragma once

#include "StandInPreviewReaders.h"

#include "Extraction/DocumentReaderPool.h"
#include "Extraction/DocumentReading.h"
#include "Extraction/PreviewImageSource.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace ComponentsTest {

using DossioTest::HeldPictureReader;
using DossioTest::pageColour;
using DossioTest::PageReader;

// Pictures decoded in the test's own process (on the source's thread), for tests of what the views
// do with the pictures they get.
inline std::shared_ptr<PreviewImageSource> inProcessImageSource()
{
    return std::make_shared<PreviewImageSource>(std::make_shared<InProcessDocumentReader>(nullptr));
}

// How many pixels of the widget, as drawn now, have (nearly) the colour.
inline int pixelsOf(QWidget &widget, const QColor &colour)
{
    const QImage drawn = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor pixel = drawn.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) < 8 && std::abs(pixel.green() - colour.green()) < 8 &&
                std::abs(pixel.blue() - colour.blue()) < 8)
                ++count;
        }
    }
    return count;
}

} // namespace ComponentsTest
