#pragma once

#include "StoreFixture.h"

#include "Common/Settings.h"
#include "Extraction/DocumentReading.h"
#include "Extraction/PreviewImageSource.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/Previews/QuickLookPresenting.h"

#include <QApplication>
#include <QStringList>

#include <memory>

namespace DossioTest {

// Records what the window asks of Quick Look.
class RecordingQuickLook final : public QuickLookPresenting
{
public:
    void showPreview(const QString &filePath) override
    {
        shown.append(filePath);
        visible = true;
    }
    void togglePreview(const QString &filePath) override
    {
        if (visible)
            visible = false;
        else
            showPreview(filePath);
    }
    bool isPreviewVisible() const override { return visible; }
    void closePreview() override { visible = false; }

    QStringList shown;
    bool visible = false;
};

inline bool waitFor(const std::function<bool()> &condition)
{
    return waitUntil(condition);
}

inline RenameSuggestion suggestion(const QString &merchant, const QString &amount = QStringLiteral("12.50"),
                                   double confidence = 0.9)
{
    RenameSuggestion result;
    result.fields.merchant = merchant;
    result.fields.date = QStringLiteral("2024-03-15");
    result.fields.currency = QStringLiteral("CHF");
    result.fields.amount = amount;
    result.confidence = confidence;
    return result;
}

// The real store with a scripted suggestion service, and (on demand) the real main window over it.
class MainWindowTest : public StoreFixture
{
protected:
    void TearDown() override
    {
        m_window.reset();
        StoreFixture::TearDown();
    }

    ContentView &window()
    {
        if (!m_window) {
            m_window = std::make_unique<ContentView>(m_store.get(), m_settings, m_previews);
            m_window->show();
        }
        return *m_window;
    }

    int eventCount(const QString &name) const
    {
        return static_cast<int>(m_analytics->eventsNamed(name).size());
    }

    // The presentation the next window opens in.
    void storeViewMode(FileListViewMode mode)
    {
        ASSERT_FALSE(m_settings.setValue(Settings::fileListViewMode, rawValue(mode)).has_value());
    }

    // The previews' pictures and PDF pages, read in the test's own process.
    std::shared_ptr<PreviewImageSource> m_previews =
        std::make_shared<PreviewImageSource>(std::make_shared<InProcessDocumentReader>(nullptr));
    std::unique_ptr<ContentView> m_window;
};

} // namespace DossioTest
