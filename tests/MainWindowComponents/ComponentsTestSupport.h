/*
 * Shared groundwork for the component tests: a way to turn the event loop, files made on demand
 * and a store whose extractions the test controls. Fixtures writes into a temporary folder of its
 * own. StoreTest combines it with the store, and addReady takes files all the way to the finished
 * state.
 */
#pragma once

#include "EventLoopWait.h"
#include "QtGTestPrinters.h"
#include "StoreFixture.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace ComponentsTest {

using DossioTest::waitUntil;

// Runs the event loop for work deferred to the next turn.
inline void nextTurn()
{
    // Several rounds let work that was posted by earlier queued work run as well. Nothing here
    // waits, so results from timers or other threads need waitUntil.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Files the tests make for themselves: PDFs of given page sizes, PNG and JPEG images, junk.
class Fixtures
{
public:
    QString pdf(const QString &name, const QSizeF &pagePoints = QSizeF(595, 842), int pages = 1)
    {
        const QString path = m_dir.filePath(name);
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(pagePoints, QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // At 72 dots per inch one painter unit is one point, so the drawing coordinates match the
        // page size given in points. It is set before the painter starts on the writer.
        writer.setResolution(72);
        QPainter painter(&writer);
        for (int page = 0; page < pages; ++page) {
            // The painter starts on a first page that already exists, so three pages need two
            // newPage calls.
            if (page > 0)
                writer.newPage();
            painter.fillRect(QRectF(20, 20, 200, 40), Qt::darkBlue);
            painter.drawText(QPointF(30, 100), QStringLiteral("Invoice page %1").arg(page + 1));
        }
        // Ending the painter completes the PDF, so the returned path can be read at once.
        painter.end();
        return path;
    }

    QString image(const QString &name, const QSize &size, const char *format = "PNG")
    {
        const QString path = m_dir.filePath(name);
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.fillRect(QRect(0, 0, size.width() / 2, size.height() / 4), Qt::darkGreen);
        painter.end();
        // The format is passed explicitly and decides the contents, whatever extension the name
        // has.
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    QString junk(const QString &name, const QByteArray &contents = "not a document")
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }

    // Creates nothing, which lets tests name a file that does not exist.
    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    // The folder and its files are removed when the fixture is destroyed.
    QTemporaryDir m_dir{DossioTest::testRootPath() + QStringLiteral("/fixtures-XXXXXX")};
};

// A store over private settings whose extraction answers at once (or waits, when held).
class StoreTest : public DossioTest::StoreFixture
{
protected:
    StoreTest()
        : StoreFixture(false)
    {}

    static RenameSuggestion suggestion(const QString &merchant = QStringLiteral("Migros"))
    {
        RenameSuggestion made;
        made.fields.merchant = merchant;
        made.fields.date = QStringLiteral("2024-03-15");
        made.fields.currency = QStringLiteral("CHF");
        made.fields.amount = QStringLiteral("12.50");
        made.confidence = 0.9;
        return made;
    }

    // Adds the files and lets every run end at once.
    void addReady(const QStringList &paths)
    {
        // Has to be set before the files are added, or their runs would wait for a release.
        m_service->setImmediate([](const QString &) { return suggestion(); });
        m_store->addFiles(paths);
        ASSERT_TRUE(waitUntil([&] { return !m_store->isProcessing(); }));
        // Takes the immediate answer away again, so files a test adds later are held until it
        // releases them.
        m_service->setImmediate({});
    }

    Fixtures m_files;
};

} // namespace ComponentsTest
