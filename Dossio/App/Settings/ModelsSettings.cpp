/*
 * Lets the user pick a model tier and download or delete the files behind it.
 * ModelsSettings::refresh() derives the tier from the store's active provider and model id, shows
 * it in the picker and keeps one SelectedModelStorageView for the tier's catalog entry, or a plain
 * text where there is none. A user's choice goes the other way, through selectTier() into the
 * store. The storage view rereads the store on the signals it connects to; its delete button calls
 * back to the page, which asks before deleting. The store is held by reference and must outlive
 * both widgets.
 */
#include "App/Settings/ModelsSettings.h"

#include "App/Shell/ShellStyle.h"
#include "MainWindow/SymbolIcons.h"

#include "Documents/Analytics/Analytics.h"
#include "Models/LocalModelStore.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

using ShellStyle::TextStyle;

// A view belongs to one catalog entry for its whole life; the page replaces the view when another
// model is selected.
SelectedModelStorageView::SelectedModelStorageView(LocalModelCatalogEntry entry, LocalModelStore &modelStore,
                                                   std::function<void()> onDelete, QWidget *parent)
    : QWidget(parent)
    , m_entry(std::move(entry))
    , m_modelStore(modelStore)
    , m_onDelete(std::move(onDelete))
    , m_status(ShellStyle::label(QString(), TextStyle::callout, this, QFont::Normal, true))
    , m_action(new QPushButton(this))
    , m_spinner(new QProgressBar(this))
    , m_progress(new QProgressBar(this))
    , m_error(ShellStyle::label(QString(), TextStyle::caption, this, QFont::Normal, true))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(
        ShellStyle::label(m_entry.catalogDisplayTitle(), TextStyle::callout, this, QFont::Medium));
    texts->addWidget(m_status);
    row->addLayout(texts, 1);
    row->addSpacing(12);
    // An empty range makes Qt show a busy indicator without a percentage, which serves as the
    // spinner.
    m_spinner->setRange(0, 0);
    m_spinner->setFixedWidth(60);
    m_spinner->setTextVisible(false);
    m_spinner->setMaximumHeight(8);
    row->addWidget(m_spinner, 0, Qt::AlignTop);
    m_action->setAutoDefault(false);
    row->addWidget(m_action, 0, Qt::AlignTop);
    layout->addLayout(row);
    // Steps of a thousandth move more smoothly than percent. refresh() scales the store's fraction
    // by the same 1000, so 0.4567 becomes 457; change both together.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(6);
    layout->addWidget(m_progress);
    layout->addWidget(m_error);
    connect(m_action, &QPushButton::clicked, this, [this] {
        // Decided from the store at the moment of the click, not from the button's text. A partial
        // download is not installed, so "Resume Download" takes the same downloadModel() path as a
        // first download.
        if (m_modelStore.installedModelIDs().contains(m_entry.id)) {
            if (m_onDelete)
                m_onDelete();
        } else {
            m_modelStore.downloadModel(m_entry);
        }
    });
    // The list compiles because these signals share one signature. A signal with other arguments
    // needs a connect of its own.
    for (auto signal : {&LocalModelStore::installedModelIDsChanged, &LocalModelStore::partialModelIDsChanged,
                        &LocalModelStore::installedModelSizesChanged, &LocalModelStore::busyModelIDsChanged,
                        &LocalModelStore::downloadProgressChanged, &LocalModelStore::activityMessagesChanged,
                        &LocalModelStore::lastErrorChanged})
        connect(&m_modelStore, signal, this, &SelectedModelStorageView::refresh);
    // Sets the first texts and visibility; until here the labels are empty and both bars would
    // show.
    refresh();
}

QString SelectedModelStorageView::estimateText(double gigabytes)
{
    // One decimal below 10 and none from there on: 4.7 gives "4.7 GB" and 12.6 gives "13 GB". The
    // test comes before the rounding, so 9.96 gives "10.0 GB".
    return gigabytes >= 10 ? QString::asprintf("%.0f GB", gigabytes)
                           : QString::asprintf("%.1f GB", gigabytes);
}

QString SelectedModelStorageView::statusText() const
{
    const QString &id = m_entry.id;
    // The order matters: running work comes first, then installed, then partial, then nothing. A
    // busy model without a message falls through to the text for its files.
    if (m_modelStore.busyModelIDs().contains(id) && m_modelStore.activityMessages().contains(id))
        return m_modelStore.activityMessages().value(id);
    if (m_modelStore.installedModelIDs().contains(id))
        return QStringLiteral("Uses ") + m_modelStore.sizeLabel(m_entry) + QStringLiteral(" on disk.");
    const QString estimate = estimateText(m_entry.estimatedDownloadSizeGB);
    if (m_modelStore.partialModelIDs().contains(id))
        return m_modelStore.sizeLabel(m_entry) + QStringLiteral(" downloaded. Estimated total ") + estimate +
               QStringLiteral(".");
    return QStringLiteral("Not downloaded. Download size about ") + estimate + QStringLiteral(".");
}

QString SelectedModelStorageView::actionTitle() const
{
    const QString &id = m_entry.id;
    // No title while busy; refresh() hides the button then.
    if (m_modelStore.busyModelIDs().contains(id))
        return {};
    // Installed wins over partial: the partial list is looked at only when the model is not
    // installed.
    if (!m_modelStore.installedModelIDs().contains(id))
        return m_modelStore.partialModelIDs().contains(id) ? QStringLiteral("Resume Download")
                                                           : QStringLiteral("Download");
    return QStringLiteral("Delete Files");
}

bool SelectedModelStorageView::showsProgress() const
{
    // Reads the bar's own flag, so the answer also holds while the page is not on screen.
    return !m_progress->isHidden();
}

QString SelectedModelStorageView::errorText() const
{
    // Reports what the user can see: a text kept in a hidden label counts as no error.
    return m_error->isHidden() ? QString() : m_error->text();
}

void SelectedModelStorageView::refresh()
{
    const bool busy = m_modelStore.busyModelIDs().contains(m_entry.id);
    m_status->setText(statusText());
    const QString title = actionTitle();
    // The button and the spinner swap places, so a second download or a deletion cannot be started
    // from here while the model is busy.
    m_action->setVisible(!busy);
    m_spinner->setVisible(busy);
    m_action->setText(title);
    const QColor icon = palette().color(QPalette::ButtonText);
    // Compares with the text from actionTitle(). If that label changes there, it has to change
    // here too, or the delete button gets the download arrow.
    m_action->setIcon(QIcon(SymbolIcons::ownPixmap(title == QLatin1String("Delete Files")
                                                       ? QStringLiteral("trash")
                                                       : QStringLiteral("arrow.down.circle"),
                                                   icon, QSize(14, 14), devicePixelRatioF())));
    // A warm-up has no byte progress to show; the spinner and "Loading model..." say it works.
    m_progress->setVisible(busy && !m_modelStore.isWarmingUp(m_entry.id));
    // A model without an entry counts as 0, which also resets the bar once a download is over.
    m_progress->setValue(qRound(m_modelStore.downloadProgress().value(m_entry.id, 0.0) * 1000));
    // Only this model's own failure: the store's last error may belong to another tier's model.
    const QString error = m_modelStore.downloadErrors().value(m_entry.id);
    m_error->setText(error);
    // Hidden while busy, so that an earlier failure does not stand beside a new attempt.
    m_error->setVisible(!busy && !error.isEmpty());
}

ModelsSettings::ModelsSettings(LocalModelStore &modelStore, std::function<bool()> isSystemModelAvailable,
                               QWidget *parent)
    : QWidget(parent)
    , m_modelStore(modelStore)
    , m_isSystemModelAvailable(systemModelAvailabilityOrPlatformRule(std::move(isSystemModelAvailable)))
    , m_picker(new QComboBox(this))
    , m_explanation(ShellStyle::label(
          // Linux has no built-in language model, and MLX runs a model in system memory, or in the
          // GPU's memory where it has a GPU backend: there is no unified memory to speak of.
          QStringLiteral(
              "Small: an operating system's built-in language model. Linux has none, so Dossio uses "
              "Medium instead.\nMedium: recommended for most languages. Requires 12 GB of memory: "
              "system memory, or GPU memory where MLX runs on a GPU.\nLarge: slower alternative to "
              "Medium.\nX Large: for difficult documents."),
          TextStyle::callout, this, QFont::Normal, true))
    , m_smallText(ShellStyle::label(
          QStringLiteral(
              "Small uses the operating system's built-in model and does not store Dossio model files."),
          TextStyle::callout, this, QFont::Normal, true))
{
    setMinimumWidth(520);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 20);
    outer->setSpacing(8);
    outer->addWidget(ShellStyle::label(QStringLiteral("Extraction"), TextStyle::headline, this));
    auto *box = new QFrame(this);
    // The named selector keeps the border off the labels inside, which are QFrames as well.
    box->setObjectName(QStringLiteral("section"));
    box->setStyleSheet(
        QStringLiteral("QFrame#section { background: palette(base); border: 1px solid palette(mid); "
                       "border-radius: 8px; }"));
    auto *form = new QFormLayout(box);
    form->setContentsMargins(12, 10, 12, 10);
    // The raw value travels as item data, so a choice is recognized by it and not by its title or
    // position.
    for (LocalModelIntelligence tier : allLocalModelIntelligences())
        m_picker->addItem(title(tier), rawValue(tier));
    form->addRow(QStringLiteral("Intelligence"), m_picker);
    outer->addWidget(box);
    auto *footer = new QVBoxLayout;
    footer->setContentsMargins(0, 8, 0, 0);
    footer->setSpacing(12);
    footer->addWidget(m_explanation);
    m_storageLayout = new QVBoxLayout;
    m_storageLayout->setContentsMargins(0, 0, 0, 0);
    // Shares its place with the storage view that refresh() adds to this layout; one of the two is
    // shown at a time.
    m_storageLayout->addWidget(m_smallText);
    footer->addLayout(m_storageLayout);
    outer->addLayout(footer);
    outer->addStretch(1);

    // activated() fires for a user's choice and not for setCurrentIndex(), and also when the
    // current item is picked again.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (const auto tier = localModelIntelligenceFromRawValue(m_picker->itemData(index).toString()))
            selectTier(*tier);
    });
    // The tier depends on provider and model id together, so a change of either has to refresh the
    // page.
    connect(&m_modelStore, &LocalModelStore::activeProviderChanged, this, &ModelsSettings::refresh);
    connect(&m_modelStore, &LocalModelStore::activeModelIDChanged, this, &ModelsSettings::refresh);
    refresh();
}

std::optional<LocalModelCatalogEntry> ModelsSettings::selectedModelEntry() const
{
    const LocalModelIntelligence tier =
        intelligenceForModel(m_modelStore.activeProvider(), m_modelStore.activeModelID());
    const std::optional<QString> id = modelID(tier);
    // A tier without a model id has no files to manage; refresh() then shows m_smallText in place
    // of a storage view.
    if (!id)
        return std::nullopt;
    return LocalModelCatalogEntry::catalogEntryWithID(*id);
}

QString ModelsSettings::footerText() const
{
    return m_explanation->text();
}

void ModelsSettings::refresh()
{
    const LocalModelIntelligence tier =
        intelligenceForModel(m_modelStore.activeProvider(), m_modelStore.activeModelID());
    {
        // Showing the store's tier must not count as a choice.
        const QSignalBlocker blocker(m_picker);
        m_picker->setCurrentIndex(m_picker->findData(rawValue(tier)));
    }
    const std::optional<LocalModelCatalogEntry> entry = selectedModelEntry();
    // Compared by id: while the model stays the same the existing view is kept, and it is dropped
    // when the tier has no entry or another one.
    if (m_storage && (!entry || m_storage->entry().id != entry->id)) {
        delete m_storage;
        // The null tells the next block to build a new view.
        m_storage = nullptr;
    }
    if (entry && !m_storage) {
        const LocalModelCatalogEntry &pending = *entry;
        // The callback captures the entry by value, so it stays valid after this function's local
        // copy is gone.
        m_storage = new SelectedModelStorageView(
            pending, m_modelStore, [this, pending] { requestDeletion(pending); }, this);
        m_storageLayout->addWidget(m_storage);
    }
    m_smallText->setVisible(!entry);
}

void ModelsSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Skips show events from the window system, such as restoring a minimized window; the page was
    // already open then.
    if (!event->spontaneous())
        handleAppear();
}

void ModelsSettings::handleAppear()
{
    // The order counts: installed files are read again first, then an unusable Small is replaced,
    // and the event comes last so that it reports the provider and model in force afterwards.
    m_modelStore.refreshInstalledModels();
    // Small can be the active tier without having been picked here, so its availability is checked
    // on appearing too. This switch is made without the alert that selectTier() shows.
    if (intelligenceForModel(m_modelStore.activeProvider(), m_modelStore.activeModelID()) ==
            LocalModelIntelligence::small &&
        !m_isSystemModelAvailable())
        m_modelStore.selectIntelligence(LocalModelIntelligence::medium);
    captureAnalyticsEvent(QStringLiteral("models_settings_viewed"),
                          {{QStringLiteral("provider"), rawValue(m_modelStore.activeProvider())},
                           {QStringLiteral("active_model"), m_modelStore.activeModelID()}});
}

void ModelsSettings::selectTier(LocalModelIntelligence tier)
{
    if (tier != LocalModelIntelligence::small || m_isSystemModelAvailable()) {
        m_modelStore.selectIntelligence(tier);
        refresh();
        return;
    }
    // Small cannot run here, so Medium is selected at once and the alert merely informs about it.
    m_modelStore.selectIntelligence(LocalModelIntelligence::medium);
    // The picker already displays Small at this point. If Medium was active before, the store may
    // have no change to signal, and this call puts the picker back.
    refresh();
    // Comes after the switch, so the tier is corrected even while an earlier alert is still open.
    if (m_smallAlert)
        return;
    auto *alert = new QMessageBox(QMessageBox::Information, QStringLiteral("Small Isn't Available"),
                                  QStringLiteral("Small Isn't Available"), QMessageBox::NoButton, this);
    alert->setInformativeText(
        QStringLiteral("Small is not available on Linux: it needs an operating system's "
                       "built-in language model, and Linux has none. Dossio uses Medium."));
    // The button has no handler: Medium is already selected, and closing the alert in another way
    // has the same result.
    alert->addButton(QStringLiteral("Use Medium"), QMessageBox::RejectRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    m_smallAlert = alert;
    alert->open();
}

void ModelsSettings::requestDeletion(const LocalModelCatalogEntry &entry)
{
    // While one confirmation is open, further requests are dropped and the pending entry stays the
    // one the user was asked about.
    if (m_deleteConfirmation)
        return;
    m_pendingDeletion = entry;
    const QString title = entry.catalogDisplayTitle();
    auto *dialog = new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete Model Files?"),
                                   QStringLiteral("Delete Model Files?"), QMessageBox::NoButton, this);
    dialog->setInformativeText(QStringLiteral("This removes ") + m_modelStore.sizeLabel(entry) +
                               QStringLiteral(" of local ") + title +
                               QStringLiteral(" model files. You can download the model again later."));
    QPushButton *remove = dialog->addButton(QStringLiteral("Delete ") + title, QMessageBox::DestructiveRole);
    dialog->addButton(QMessageBox::Cancel);
    // Return therefore cancels; deleting takes a deliberate choice of the other button.
    dialog->setDefaultButton(QMessageBox::Cancel);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The entry is captured by value, so the model named in the question is the one deleted, even
    // if another tier has become active meanwhile.
    connect(remove, &QPushButton::clicked, this, [this, entry] { m_modelStore.deleteModel(entry); });
    // Any way of closing it ends the pending deletion.
    connect(dialog, &QDialog::finished, this, [this] { m_pendingDeletion.reset(); });
    m_deleteConfirmation = dialog;
    // Returns at once; the deletion happens later, from the button's click.
    dialog->open();
}
