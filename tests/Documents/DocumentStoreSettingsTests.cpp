/*
 * Checks how a document store keeps the user's filename template, custom fields and built-in field
 * prompts. The tests change the store, often call relaunch(), and then compare what the store
 * reports with what is in storage. The template and custom fields live in QSettings, while prompt
 * overrides live in a JSON file of their own. Analytics events and change signals are counted to
 * tell real changes from calls that should have no effect. Where documents matter, they are
 * processed first, so that a settings change can be seen in their names, values or state.
 */
#include "DocumentStoreFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QScopeGuard>
#include <QSignalSpy>

namespace {

using DossioTest::DocumentStoreTest;
using DossioTest::suggestionFor;
using DossioTest::waitUntil;
using Kind = PDFRenameItem::ProcessingState::Kind;

class DocumentStoreSettingsTest : public DocumentStoreTest
{
protected:
    // A missing file, broken JSON and a JSON array all come back as an empty object. Comparing
    // with an empty object therefore can't tell "no file" from "no overrides"; tests that care
    // check the file's existence separately.
    QJsonObject overridesFile() const
    {
        QFile file(*fieldPromptOverridesFileURL().path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
};

TEST_F(DocumentStoreSettingsTest, StartsWithTheDefaultsAndWritesNothing)
{
    EXPECT_EQ(m_store->templateParts(), DocumentStore::defaultTemplateParts());
    EXPECT_TRUE(m_store->customTemplateTokens().isEmpty());
    EXPECT_TRUE(m_store->builtInFieldPromptOverrides().isEmpty());
    EXPECT_TRUE(m_store->items().isEmpty());
    EXPECT_FALSE(m_store->selectedItemID().has_value());
    EXPECT_FALSE(m_store->lastError().has_value());
    EXPECT_FALSE(m_store->isFeedbackUploadEnabled());
    // The defaults must come from code and not from storage. Writing them at construction would
    // freeze them for this user and show up here as keys.
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
    EXPECT_FALSE(QFile::exists(*fieldPromptOverridesFileURL().path));
}

TEST_F(DocumentStoreSettingsTest, TemplateCustomFieldsAndPromptsSurviveARelaunch)
{
    const auto field =
        m_store->addCustomTemplateToken(QStringLiteral("Project"), QStringLiteral("The project"));
    // The ID is read through the optional below, so the test has to stop here if no field was
    // created.
    ASSERT_TRUE(field.has_value());
    const QList<FilenameTemplatePart> parts = {FilenameTemplatePart::token(FilenameTemplateToken::vendor),
                                               FilenameTemplatePart::text(QStringLiteral(" ")),
                                               FilenameTemplatePart::customToken(field->id)};
    m_store->setTemplateParts(parts);
    // The blanks around the prompt are trimmed before it is stored, which is why the checks after
    // the relaunch expect the bare text.
    m_store->updateBuiltInFieldPrompt(QStringLiteral("  Only the shop  "), FilenameTemplateToken::vendor);

    relaunch();
    EXPECT_EQ(m_store->templateParts(), parts);
    ASSERT_EQ(m_store->customTemplateTokens().size(), 1);
    EXPECT_EQ(m_store->customTemplateTokens()[0], *field);
    EXPECT_EQ(m_store->builtInFieldPromptOverrides(),
              FieldPromptOverrides({{FilenameTemplateToken::vendor, QStringLiteral("Only the shop")}}));
    EXPECT_EQ(m_store->effectiveFieldPrompt(FilenameTemplateToken::vendor), QStringLiteral("Only the shop"));
    // A field without an override falls back to its default prompt. The year field has no prompt
    // of either kind, so its effective prompt is an empty string.
    EXPECT_EQ(m_store->effectiveFieldPrompt(FilenameTemplateToken::date),
              *defaultFieldPrompt(FilenameTemplateToken::date));
    EXPECT_EQ(m_store->effectiveFieldPrompt(FilenameTemplateToken::year), QString());
}

TEST_F(DocumentStoreSettingsTest, EveryWrittenKeyIsAnnouncedAfterTheWrite)
{
    QSignalSpy spy(&m_settings, &Settings::changed);
    QStringList valuesSeen;
    // A fresh QSettings object is queried while the signal is being delivered. Announcing a key
    // before storing it would record "missing" here, although the spy would still show the right
    // key.
    QObject::connect(&m_settings, &Settings::changed, [&](const QString &key) {
        valuesSeen.append(QSettings().contains(key) ? key : QStringLiteral("missing"));
    });
    m_store->setTemplateParts({FilenameTemplatePart::token(FilenameTemplateToken::vendor)});
    const auto field = m_store->addCustomTemplateToken(QStringLiteral("Project"), QString());
    ASSERT_TRUE(field.has_value());
    m_store->setTemplateParts({FilenameTemplatePart::token(FilenameTemplateToken::vendor),
                               FilenameTemplatePart::customToken(field->id)});
    const QStringList expected = {QStringLiteral("filenameTemplateParts"),
                                  QStringLiteral("customTemplateTokens"),
                                  QStringLiteral("filenameTemplateParts")};
    // The size is asserted first because the loop indexes the spy. Adding the field writes only
    // the field list; the template is written again only when the test sets it.
    ASSERT_EQ(spy.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(spy[i][0].toString(), expected[i]);
    EXPECT_EQ(valuesSeen, expected);

    // Removing a field writes the field list and the template once each.
    spy.clear();
    m_store->removeCustomTemplateToken(field->id);
    ASSERT_EQ(spy.size(), 2);
    // The order is fixed too: the field list is announced before the template that referred to the
    // removed field.
    EXPECT_EQ(spy[0][0].toString(), expected[1]);
    EXPECT_EQ(spy[1][0].toString(), expected[0]);
}

TEST_F(DocumentStoreSettingsTest, UndecodableStoredDataFallsBackAndAnEmptyTemplateStaysEmpty)
{
    // This value is valid JSON of the wrong shape, whereas the next one isn't JSON at all. Both
    // must be survived at construction: the template returns to its defaults and the field list to
    // empty.
    QSettings().setValue(QStringLiteral("filenameTemplateParts"), QByteArray(R"([{"id": "x"}])"));
    QSettings().setValue(QStringLiteral("customTemplateTokens"), QByteArray("not json"));
    relaunch();
    EXPECT_EQ(m_store->templateParts(), DocumentStore::defaultTemplateParts());
    EXPECT_TRUE(m_store->customTemplateTokens().isEmpty());

    // A template the user emptied is a valid stored value. Treating it like absent or undecodable
    // data would bring the defaults back at the next launch.
    m_store->setTemplateParts({});
    relaunch();
    EXPECT_TRUE(m_store->templateParts().isEmpty());
}

TEST_F(DocumentStoreSettingsTest, TheOlderStoredPromptsMoveIntoTheFileAtConstruction)
{
    // The older format is one flat array in which field names and prompts alternate, so these four
    // strings make two overrides.
    QSettings().setValue(QStringLiteral("builtInFieldPromptOverrides"),
                         QByteArray(R"(["date", "Use the order date", "amount", "Gross total"])"));
    relaunch();
    EXPECT_EQ(m_store->builtInFieldPromptOverrides().value(FilenameTemplateToken::date),
              QStringLiteral("Use the order date"));
    // The old key must go once its contents are in the file; otherwise each launch would find it
    // again. The second relaunch then shows that the file alone is enough to restore both
    // overrides.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("builtInFieldPromptOverrides")));
    EXPECT_EQ(overridesFile().size(), 2);
    relaunch();
    EXPECT_EQ(m_store->builtInFieldPromptOverrides().size(), 2);
}

TEST_F(DocumentStoreSettingsTest, AddingACustomFieldTrimsItAndRefusesDuplicates)
{
    const auto added =
        m_store->addCustomTemplateToken(QStringLiteral("  Kostenstelle \n"), QStringLiteral("   "));
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->name, QStringLiteral("Kostenstelle"));
    EXPECT_EQ(added->prompt, QString());
    const auto events = m_analytics->eventsNamed(QStringLiteral("custom_template_token_added"));
    ASSERT_EQ(events.size(), 1);
    const QJsonObject properties = events[0].properties;
    EXPECT_EQ(properties.value(QStringLiteral("field_count")).toInt(), 1);
    // Lengths are measured after trimming: the name was passed with 16 characters, of which 12
    // remain, and the prompt of three blanks counts as 0.
    EXPECT_EQ(properties.value(QStringLiteral("name_length")).toInt(), 12);
    EXPECT_EQ(properties.value(QStringLiteral("prompt_length")).toInt(), 0);
    EXPECT_EQ(properties.value(QStringLiteral("has_prompt")), QJsonValue(false));

    // Names are compared without regard to case or accents, so this matches the stored
    // "Kostenstelle". A duplicate isn't an error: the caller gets the existing field back, and no
    // second field or event appears. Only a blank name yields no field.
    const auto again =
        m_store->addCustomTemplateToken(QStringLiteral("KOSTENSTÉLLE"), QStringLiteral("other"));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->id, added->id);
    EXPECT_EQ(m_store->customTemplateTokens().size(), 1);
    EXPECT_EQ(m_analytics->eventsNamed(QStringLiteral("custom_template_token_added")).size(), 1);
    EXPECT_FALSE(m_store->addCustomTemplateToken(QStringLiteral("  "), QStringLiteral("x")).has_value());
}

TEST_F(DocumentStoreSettingsTest, CustomFieldNamesCompareAlikeUnderATurkishLocale)
{
    // Turkish case rules turn "I" into a dotless "ı". Lower-cased that way, "INVOICE" and
    // "Invoice" would differ in their fifth letter, and the same field could be added twice.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    // The default locale belongs to the whole process. The guard resets it even when a failed
    // ASSERT leaves the test early, so later tests don't run under Turkish rules.
    const auto restoreLocale = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
    const auto added = m_store->addCustomTemplateToken(QStringLiteral("Invoice"), QString());
    ASSERT_TRUE(added.has_value());

    const auto again = m_store->addCustomTemplateToken(QStringLiteral("INVOICE"), QString());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->id, added->id);
    EXPECT_EQ(m_store->customTemplateTokens().size(), 1);
    EXPECT_TRUE(m_store->isCustomTokenNameTaken(QStringLiteral("INVOICE")));

    const auto other = m_store->addCustomTemplateToken(QStringLiteral("Project"), QString());
    ASSERT_TRUE(other.has_value());
    EXPECT_FALSE(m_store->updateCustomTemplateToken(other->id, QStringLiteral("INVOICE"), QString()));
    // Three additions were attempted, but the repeated "INVOICE" only returned the existing field,
    // which leaves two events.
    EXPECT_EQ(m_analytics->eventsNamed(QStringLiteral("custom_template_token_added")).size(), 2);
}

TEST_F(DocumentStoreSettingsTest, UpdatingACustomFieldRefusesTakenNames)
{
    const auto project = m_store->addCustomTemplateToken(QStringLiteral("Project"), QString());
    // This second field exists only to occupy a name that the first one then tries to take.
    m_store->addCustomTemplateToken(QStringLiteral("Cost Center"), QString());
    ASSERT_TRUE(project.has_value());
    struct Case
    {
        QString name;
        bool accepted;
    };
    // "Date" and "vat amount" are refused although no custom field here bears them, so names
    // outside the custom list are reserved as well. "PROJECT" is accepted because a field doesn't
    // clash with its own name. The cases run in order on the same field, so the last accepted one,
    // trimmed to "Job", is the name that remains.
    for (const Case &c : {Case{QStringLiteral("Date"), false}, Case{QStringLiteral("vat amount"), false},
                          Case{QStringLiteral("cost center"), false}, Case{QStringLiteral(""), false},
                          Case{QStringLiteral("PROJECT"), true}, Case{QStringLiteral(" Job "), true}}) {
        EXPECT_EQ(m_store->updateCustomTemplateToken(project->id, c.name, QStringLiteral("p")), c.accepted)
            << c.name.toStdString();
    }
    EXPECT_EQ(m_store->customTemplateTokens()[0].name, QStringLiteral("Job"));
    EXPECT_FALSE(m_store->updateCustomTemplateToken(QUuid::createUuid(), QStringLiteral("Other"), QString()));
    // Two of the six cases were accepted; refused names and the unknown ID send nothing.
    EXPECT_EQ(m_analytics->eventsNamed(QStringLiteral("custom_template_token_updated")).size(), 2);
    EXPECT_TRUE(m_store->isCustomTokenNameTaken(QStringLiteral("Job")));
    // Passing the field's own ID leaves it out of the comparison, so that an editor can keep a
    // name unchanged without it counting as taken.
    EXPECT_FALSE(m_store->isCustomTokenNameTaken(QStringLiteral("Job"), project->id));
}

TEST_F(DocumentStoreSettingsTest, RemovingACustomFieldRemovesItsPartsAndValues)
{
    const auto field = m_store->addCustomTemplateToken(QStringLiteral("Project"), QString());
    ASSERT_TRUE(field.has_value());
    // The field stands in the template twice, so that removal has to drop each reference and not
    // just the first.
    m_store->setTemplateParts({FilenameTemplatePart::customToken(field->id),
                               FilenameTemplatePart::text(QStringLiteral(" - ")),
                               FilenameTemplatePart::token(FilenameTemplateToken::vendor),
                               FilenameTemplatePart::customToken(field->id)});
    // The callback supplies the extraction result for the document. The custom value is stored
    // under the field's ID, which gives "P1" + " - " + "Shop" + "P1" as the name.
    addProcessed({makeFile(QStringLiteral("a.pdf"))}, [&](const QString &) {
        RenameSuggestion suggestion = suggestionFor(QStringLiteral("Shop"));
        suggestion.fields.customValues.insert(field->id, QStringLiteral("P1"));
        return suggestion;
    });
    EXPECT_EQ(item(0).editableBaseName, QStringLiteral("P1 - ShopP1"));

    m_store->removeCustomTemplateToken(field->id);
    EXPECT_TRUE(m_store->customTemplateTokens().isEmpty());
    // Of the four parts, the separator text and the vendor stay. They would give " - Shop", but
    // the leading blank is stripped, so the document is renamed to "- Shop" without a new
    // extraction result.
    ASSERT_EQ(m_store->templateParts().size(), 2);
    EXPECT_TRUE(item(0).extractedFields->customValues.isEmpty());
    EXPECT_EQ(item(0).editableBaseName, QStringLiteral("- Shop"));
    const auto events = m_analytics->eventsNamed(QStringLiteral("custom_template_token_removed"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].properties.value(QStringLiteral("removed_template_references")).toInt(), 2);
    // The fields are counted after the removal, hence 0, while the references count the two parts
    // that were taken out.
    EXPECT_EQ(events[0].properties.value(QStringLiteral("field_count")).toInt(), 0);
    EXPECT_EQ(events[0].properties.value(QStringLiteral("document_count")).toInt(), 1);
}

TEST_F(DocumentStoreSettingsTest, BuiltInPromptsStoreOnlyRealChanges)
{
    addProcessed({makeFile(QStringLiteral("a.pdf"))},
                 [](const QString &) { return suggestionFor(QStringLiteral("Shop")); });
    const int callsBefore = static_cast<int>(m_service->calls().size());

    m_store->updateBuiltInFieldPrompt(QStringLiteral("Prefer the shop's name"),
                                      FilenameTemplateToken::vendor);
    EXPECT_EQ(m_analytics->eventsNamed(QStringLiteral("built_in_field_prompt_updated")).size(), 1);
    EXPECT_EQ(stateOf(0), Kind::processing) << "a prompt change extracts the documents again";
    // The document stays in processing until the held extraction is released. Waiting for it to
    // finish matters: only from a settled state can the next step show that nothing was queued
    // again.
    m_service->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !m_store->isProcessing(); }));

    // The same text again: the file is written but nothing is sent or queued.
    QFile::remove(*fieldPromptOverridesFileURL().path);
    m_store->updateBuiltInFieldPrompt(QStringLiteral(" Prefer the shop's name "),
                                      FilenameTemplateToken::vendor);
    EXPECT_EQ(m_analytics->eventsNamed(QStringLiteral("built_in_field_prompt_updated")).size(), 1);
    // The file was deleted just before the call, so its existence proves a new write and not a
    // leftover of the first update.
    EXPECT_TRUE(QFile::exists(*fieldPromptOverridesFileURL().path));
    EXPECT_EQ(stateOf(0), Kind::ready);

    // The default text removes the override.
    m_store->updateBuiltInFieldPrompt(*defaultFieldPrompt(FilenameTemplateToken::vendor),
                                      FilenameTemplateToken::vendor);
    const auto events = m_analytics->eventsNamed(QStringLiteral("built_in_field_prompt_updated"));
    ASSERT_EQ(events.size(), 2);
    // Going back to the default is still a change, so an event is sent, but it reports that no
    // custom prompt is left.
    EXPECT_EQ(events[1].properties.value(QStringLiteral("has_custom_prompt")), QJsonValue(false));
    EXPECT_EQ(events[1].properties.value(QStringLiteral("field")).toString(), QStringLiteral("vendor"));
    EXPECT_TRUE(m_store->builtInFieldPromptOverrides().isEmpty());
    EXPECT_EQ(overridesFile(), QJsonObject());
    m_service->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !m_store->isProcessing(); }));

    // Fields without prompts are left alone; a reset of an absent override does nothing.
    m_store->updateBuiltInFieldPrompt(QStringLiteral("x"), FilenameTemplateToken::year);
    // Neither field has an override at this point: the counter never got one, and the vendor's was
    // removed by the default text above. Hence no reset event may be sent.
    m_store->resetBuiltInFieldPrompt(FilenameTemplateToken::counter);
    m_store->resetBuiltInFieldPrompt(FilenameTemplateToken::vendor);
    EXPECT_TRUE(m_store->builtInFieldPromptOverrides().isEmpty());
    EXPECT_TRUE(m_analytics->eventsNamed(QStringLiteral("built_in_field_prompt_reset")).isEmpty());

    m_store->updateBuiltInFieldPrompt(QStringLiteral("Gross"), FilenameTemplateToken::amount);
    m_store->resetBuiltInFieldPrompt(FilenameTemplateToken::amount);
    EXPECT_EQ(m_analytics->eventsNamed(QStringLiteral("built_in_field_prompt_reset")).size(), 1);
    EXPECT_TRUE(m_store->builtInFieldPromptOverrides().isEmpty());
    EXPECT_GT(m_service->calls().size(), callsBefore);
}

TEST_F(DocumentStoreSettingsTest, ASaveThatKeepsFailingIsAnnouncedOnceUntilItWorksAgain)
{
    const QString settingsFile = QSettings().fileName();
    // A folder where the settings file should be: no save can replace it (tests may run as root).
    const auto makeUnwritable = [&] {
        // The file has to be removed first, because a folder can't be created at a path where a
        // file exists.
        QFile::remove(settingsFile);
        return QDir().mkpath(settingsFile);
    };
    // Left in place, the folder would keep later tests from saving their settings. The guard also
    // runs when an assertion ends the test early.
    const auto cleanUp = qScopeGuard([&] { QDir(settingsFile).removeRecursively(); });
    QSignalSpy announced(m_store.get(), &DocumentStore::errorOccurred);
    // Each call makes the template one part longer, so it is a new value that needs saving, like a
    // keystroke in the editor.
    const auto typeInTheTemplate = [&](const QString &text) {
        QList<FilenameTemplatePart> parts = m_store->templateParts();
        parts.append(FilenameTemplatePart::text(text));
        m_store->setTemplateParts(parts);
    };
    ASSERT_TRUE(makeUnwritable());
    typeInTheTemplate(QStringLiteral("a"));
    typeInTheTemplate(QStringLiteral("b"));
    ASSERT_EQ(announced.size(), 1) << "one keystroke after another, one announcement";
    // The error that was announced must also stay readable in the store after the second, silent
    // failure.
    EXPECT_EQ(qvariant_cast<DocumentStoreError>(announced.at(0).at(0)), *m_store->lastError());
    EXPECT_EQ(*m_store->lastError(),
              DocumentStoreError(
                  {QStringLiteral("Couldn\u2019t Save the Filename Template"),
                   QStringLiteral("The filename template couldn\u2019t be saved in \u201c%1\u201d: the "
                                  "file could not be written. The change applies until Dossio quits.")
                       .arg(settingsFile)}));

    // With the folder gone, saving "c" works and ends the run of failures. That save creates the
    // file anew, so it has to be replaced by a folder again before "d" can fail and be announced.
    ASSERT_TRUE(QDir(settingsFile).removeRecursively());
    typeInTheTemplate(QStringLiteral("c"));
    ASSERT_TRUE(makeUnwritable());
    typeInTheTemplate(QStringLiteral("d"));
    EXPECT_EQ(announced.size(), 2) << "failing again after a save worked";
}

} // namespace
