#include "ComponentsTestSupport.h"
#include "PreviewPictureSupport.h"

#include "Extraction/PreviewImageSource.h"
#include "MainWindow/Previews/WidthFittingPDFView.h"

#include "Common/Settings.h"
#include "Documents/DocumentStore.h"
#include "Documents/RenameSuggestionProviding.h"
#include "Models/LocalModelStore.h"

#include <QObject>
#include <QThreadPool>
#include <QtConcurrentRun>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

using namespace ComponentsTest;

namespace {

using DossioTest::waitForQueuedWork;

// One owner of work on another thread, set up so that its work waits until the test lets it end.
// Everything the owner emits or calls back from the start of its destruction counts as heard: a
// result must reach no one once its owner is going. (A result reaching the destroyed object
// itself is a use of freed memory, which the sanitized build reports at once.)
class Owner
{
public:
    virtual ~Owner() = default;

    // Starts the owner's work; true once the work runs on its thread.
    virtual bool startWork() = 0;
    virtual void destroy() = 0;
    // Lets work end that its owner's destruction did not stop.
    virtual void letWorkEnd() = 0;
    // Whether the work has ended and let go of what the owner gave it.
    virtual bool workEndedAndLetGo() const = 0;

    int heard() const { return m_heard; }

protected:
    // Counts the owner's signal from the start of its destruction on.
    template<typename Sender, typename Signal> void listen(Sender *owner, Signal signal)
    {
        QObject::connect(
            owner, signal, &m_listener,
            [this] {
                if (m_destroying)
                    ++m_heard;
            });
    }
    void destroying() { m_destroying = true; }
    void heardOne() { ++m_heard; }

private:
    QObject m_listener;
    bool m_destroying = false;
    int m_heard = 0;
};

// The photo preview, destroyed while it reads a picture: its destruction cancels the read and
// waits for it.
class PhotoPreview final : public Owner
{
public:
    PhotoPreview()
    {
        m_reader->setPicture(m_path, Qt::gray);
        m_reader->hold(m_path);
    }

    bool startWork() override
    {
        std::vector<PreviewImageSource::Wish> wishes;
        wishes.push_back(
            {m_path, PreviewRequest::picture(), [this](const PreviewImageSource::Answer &) { heardOne(); }});
        m_source->ask(&m_client, std::move(wishes));
        return waitUntil([&] { return m_reader->isReading(m_path); });
    }
    void destroy() override
    {
        destroying();
        m_source.reset();
    }
    void letWorkEnd() override { m_reader->release(m_path); }
    bool workEndedAndLetGo() const override
    {
        return !m_reader->isReading(m_path) && m_reader.use_count() == 1;
    }

private:
    const QString m_path = QStringLiteral("/documents/slow.heic");
    std::shared_ptr<HeldPictureReader> m_reader = std::make_shared<HeldPictureReader>();
    QObject m_client;
    std::unique_ptr<PreviewImageSource> m_source = std::make_unique<PreviewImageSource>(m_reader);
};

// The PDF preview, destroyed while the reader renders its first page: its destruction withdraws
// its wishes, which cancels the render.
class PDFView final : public Owner
{
public:
    PDFView()
    {
        m_reader->hold(0);
        m_view->resize(640, 700);
    }

    bool startWork() override
    {
        m_view->show();
        m_view->setDocumentURL(QStringLiteral("/documents/Rechnung.pdf"));
        return waitUntil([&] { return m_reader->isRendering(0); });
    }
    void destroy() override
    {
        destroying();
        m_view.reset();
    }
    void letWorkEnd() override { m_reader->release(0, false); }
    bool workEndedAndLetGo() const override { return !m_reader->isRendering(0) && !m_source->isReading(); }

private:
    std::shared_ptr<PageReader> m_reader = std::make_shared<PageReader>(3);
    std::shared_ptr<PreviewImageSource> m_source = std::make_shared<PreviewImageSource>(m_reader);
    std::unique_ptr<WidthFittingPDFView> m_view = std::make_unique<WidthFittingPDFView>(m_source);
};

// A suggestion service whose calls wait until the test opens the gate, or (when asked to) until
// their run is cancelled.
class GatedSuggestionService final : public RenameSuggestionProviding
{
public:
    explicit GatedSuggestionService(bool stopsWhenCancelled)
        : m_stopsWhenCancelled(stopsWhenCancelled)
    {}

    RenameSuggestionResult suggestName(const RenameSuggestionRequest &request) const override
    {
        std::unique_lock lock(m_mutex);
        ++m_running;
        // The cancellation flag has no way to wake this wait; it is looked at every few
        // milliseconds.
        while (!m_open && !(m_stopsWhenCancelled && request.cancelled && request.cancelled->load()))
            m_changed.wait_for(lock, std::chrono::milliseconds(5));
        --m_running;
        return RenameSuggestion{};
    }

    void open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    int running() const
    {
        const std::lock_guard lock(m_mutex);
        return m_running;
    }

private:
    const bool m_stopsWhenCancelled;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable int m_running = 0;
    bool m_open = false;
};

// The document store, destroyed while the extraction of a file runs. Its destruction cancels the
// run and gives it a short while to end; a call that ignores the cancellation outlives the store.
class Store final : public Owner
{
public:
    explicit Store(bool runStopsWhenCancelled)
        : m_service(std::make_shared<GatedSuggestionService>(runStopsWhenCancelled))
    {
        clearSettings();
        m_store = std::make_unique<DocumentStore>(m_settings, m_service);
        listen(m_store.get(), &DocumentStore::itemChanged);
        listen(m_store.get(), &DocumentStore::itemsChanged);
        listen(m_store.get(), &DocumentStore::isProcessingChanged);
    }
    ~Store() override { clearSettings(); }

    bool startWork() override
    {
        m_store->addFiles({m_files.junk(QStringLiteral("invoice.pdf"), "%PDF-1.4")});
        return waitUntil([&] { return m_service->running() == 1; });
    }
    void destroy() override
    {
        destroying();
        m_store.reset();
    }
    void letWorkEnd() override { m_service->open(); }
    bool workEndedAndLetGo() const override
    {
        return m_service->running() == 0 && m_service.use_count() == 1;
    }

private:
    static void clearSettings()
    {
        QSettings().clear();
        QSettings().sync();
    }

    Settings m_settings;
    Fixtures m_files;
    std::shared_ptr<GatedSuggestionService> m_service;
    std::unique_ptr<DocumentStore> m_store;
};

// The local model store, destroyed while a model downloads. Nothing stops the download; it
// reports progress and ends after the store is gone.
class ModelStore final : public Owner
{
public:
    ModelStore()
    {
        const LocalModelStore::ModelTaskRunner runner =
            [this](const LocalModelCatalogEntry &, MLXLocalModelRuntime::ModelProgressHandler report) {
                return QtConcurrent::run(
                    &m_threads,
                    [gate = m_gate, started = m_started, report] {
                        started->store(true);
                        gate.wait();
                        report(MLXLocalModelRuntime::ModelProgress::of(1, 2));
                        return std::optional<ModelRuntimeFailure>();
                    });
            };
        m_store = std::make_unique<LocalModelStore>(m_settings, runner, runner, [] { return false; });
        m_store->setMinimumDownloadDuration(std::chrono::milliseconds(0));
        listen(m_store.get(), &LocalModelStore::activityMessagesChanged);
        listen(m_store.get(), &LocalModelStore::busyModelIDsChanged);
        listen(m_store.get(), &LocalModelStore::downloadProgressChanged);
        listen(m_store.get(), &LocalModelStore::installedModelIDsChanged);
        listen(m_store.get(), &LocalModelStore::lastErrorChanged);
    }
    ~ModelStore() override
    {
        letWorkEnd();
        m_threads.waitForDone();
    }

    bool startWork() override
    {
        m_store->downloadModel(LocalModelCatalogEntry::defaultCatalogEntry());
        return waitUntil([&] { return m_started->load(); });
    }
    void destroy() override
    {
        destroying();
        m_store.reset();
    }
    void letWorkEnd() override
    {
        if (!m_opened.exchange(true))
            m_open.set_value();
    }
    // The task holds the store's progress handler and the flag below until it is deleted.
    bool workEndedAndLetGo() const override { return m_started.use_count() == 1; }

private:
    Settings m_settings;
    QThreadPool m_threads;
    std::promise<void> m_open;
    std::shared_future<void> m_gate = m_open.get_future().share();
    std::atomic_bool m_opened = false;
    std::shared_ptr<std::atomic_bool> m_started = std::make_shared<std::atomic_bool>(false);
    std::unique_ptr<LocalModelStore> m_store;
};

struct OwnerCase
{
    const char *name;
    std::function<std::unique_ptr<Owner>()> make;
};

class OwnerDestroyedWhileItsWorkRuns : public ::testing::TestWithParam<OwnerCase>
{
};

TEST_P(OwnerDestroyedWhileItsWorkRuns, NothingIsHeardAndNothingIsKept)
{
    const std::unique_ptr<Owner> owner = GetParam().make();
    ASSERT_TRUE(owner->startWork());
    owner->destroy();
    owner->letWorkEnd();
    ASSERT_TRUE(waitUntil([&] { return owner->workEndedAndLetGo(); }));
    ASSERT_TRUE(waitForQueuedWork());
    EXPECT_EQ(owner->heard(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, OwnerDestroyedWhileItsWorkRuns,
    ::testing::Values(OwnerCase{"PDFView", [] { return std::make_unique<PDFView>(); }},
                      OwnerCase{"PhotoPreview", [] { return std::make_unique<PhotoPreview>(); }},
                      OwnerCase{"Store", [] { return std::make_unique<Store>(true); }},
                      OwnerCase{"StoreWhoseRunIgnoresItsCancellation",
                                [] { return std::make_unique<Store>(false); }},
                      OwnerCase{"ModelStore", [] { return std::make_unique<ModelStore>(); }}),
    [](const ::testing::TestParamInfo<OwnerCase> &info) { return std::string(info.param.name); });

} // namespace
