/*
 * Checks that what the user entered for a document outlives later extractions. The fixture has two
 * documents processed and edits only the first, so the second shows what a rerun does where
 * nothing was edited. The tests then start reruns through the store, while m_service supplies the
 * answers, either at once through setImmediate or when a test releases them. An immediate answer
 * has to be set before the action that starts the rerun.
 */
#include "DocumentStoreFixture.h"

#include <functional>

namespace {

using DossioTest::DocumentStoreTest;
using DossioTest::suggestionFor;
using DossioTest::waitUntil;
using Kind = PDFRenameItem::ProcessingState::Kind;

// What every later extraction finds, as without a model: other values, no custom values.
RenameSuggestion laterAnswer()
{
    // Merchant, VAT rate, date and amount all differ from the first answer, so a value that stood
    // can be told from one that was read again.
    RenameSuggestion answer = suggestionFor(QStringLiteral("Coop"), QStringLiteral("2025-01-31"));
    answer.fields.amount = QStringLiteral("99.00");
    answer.fields.vatPercent = QStringLiteral("8.1");
    return answer;
}

// Two processed documents ("a.pdf", "b.pdf", both read as Migros); the first one corrected by the
// user in the inspector.
class DocumentStoreCorrectionTest : public DocumentStoreTest
{
protected:
    void SetUp() override
    {
        DocumentStoreTest::SetUp();
        addProcessed({makeFile(QStringLiteral("a.pdf")), makeFile(QStringLiteral("b.pdf"))},
                     [](const QString &) {
                         RenameSuggestion first = suggestionFor(QStringLiteral("Migros"));
                         first.fields.vatPercent = QStringLiteral("7.7");
                         return first;
                     });
        m_id = item(0).id;
        m_store->updateField(m_id, RenameFieldKey::merchant(), QStringLiteral("Migros Zürich"));
        // Only the year is edited, but the whole date becomes the user's: 2024-03-15 turns into
        // 2023-03-15, and month and day no longer follow later results.
        m_store->updateField(m_id, RenameFieldKey::year(), QStringLiteral("2023"));
        // An empty text clears the value. The clearing counts as an edit, so a later 8.1 must not
        // fill the field again.
        m_store->updateField(m_id, RenameFieldKey::vatPercent(), QString());
    }

    // Runs the action and waits for the reruns it starts to end; false when nothing ran again.
    bool rerunsAfter(const std::function<void()> &action)
    {
        // The store is also idle when the action started nothing, and the wait then ends at once.
        // Only a grown number of calls proves that documents were read again.
        const qsizetype callsBefore = m_service->calls().size();
        action();
        return waitUntil([&] { return !m_store->isProcessing(); }) && m_service->calls().size() > callsBefore;
    }

    // Holds only after a rerun answered by laterAnswer, as the amount of the first document and
    // the merchant of the second must come from it. Both items need extracted fields, which are
    // dereferenced here.
    void expectTheCorrectionsStand(const std::string &trigger)
    {
        SCOPED_TRACE(trigger);
        const RenameFields &fields = *item(0).extractedFields;
        EXPECT_EQ(fields.merchant, QStringLiteral("Migros Zürich"));
        EXPECT_EQ(fields.date, QStringLiteral("2023-03-15")) << "the year edit made the date the user's";
        EXPECT_EQ(fields.vatPercent, std::nullopt) << "a value the user cleared stays cleared";
        EXPECT_EQ(fields.amount, QStringLiteral("99.00"))
            << "the fields the user left alone follow the result";
        // Only the beginning is compared, because some triggers append parts to the template and
        // so change the end of the name.
        EXPECT_TRUE(item(0).editableBaseName.startsWith(QStringLiteral("2023-03-15 - Migros Zürich")))
            << item(0).editableBaseName.toStdString();
        EXPECT_EQ(item(0).state.kind(), Kind::ready);
        EXPECT_EQ(item(1).extractedFields->merchant, QStringLiteral("Coop")) << "no edits, all new";
    }

    // The corrected document, which is item(0) as long as nothing is removed from the list.
    QUuid m_id;
};

TEST_F(DocumentStoreCorrectionTest, CorrectionsStandThroughEveryLaterExtraction)
{
    m_service->setImmediate([](const QString &) { return laterAnswer(); });
    // Adding the field is itself the first trigger: the documents are read again without any
    // further call, and the new amount 99.00 shows it.
    const CustomFilenameTemplateToken project =
        *m_store->addCustomTemplateToken(QStringLiteral("Project"), {});
    ASSERT_TRUE(waitUntil([&] { return !m_store->isProcessing(); }));
    expectTheCorrectionsStand("adding a custom field");

    // The triggers run in this order on the same store, so each one starts from the template and
    // fields that those before it left behind.
    struct Trigger
    {
        std::string name;
        std::function<void()> action;
    };
    const QList<Trigger> triggers = {
        {"the custom field added to the template",
         [&] {
             QList<FilenameTemplatePart> parts = m_store->templateParts();
             parts.append(FilenameTemplatePart::customToken(project.id));
             m_store->setTemplateParts(parts);
         }},
        {"a keystroke in the template",
         [&] {
             // The blank names no field, yet a rerun is expected. The template holds the project
             // field by now, and laterAnswer has no value for it.
             QList<FilenameTemplatePart> parts = m_store->templateParts();
             parts.append(FilenameTemplatePart::text(QStringLiteral(" ")));
             m_store->setTemplateParts(parts);
         }},
        {"another tier from the context menu",
         [&] { m_store->reprocessItemWithModel(m_id, LocalModelIntelligence::large); }},
        {"a changed field prompt",
         [&] {
             m_store->updateBuiltInFieldPrompt(QStringLiteral("Only the shop"),
                                               FilenameTemplateToken::vendor);
         }},
    };
    for (const Trigger &trigger : triggers) {
        // Without this check a trigger that reads nothing would pass, since the corrections stand
        // anyway when no new result arrives.
        ASSERT_TRUE(rerunsAfter(trigger.action)) << trigger.name;
        expectTheCorrectionsStand(trigger.name);
    }
}

TEST_F(DocumentStoreCorrectionTest, ANameTypedByHandStandsThroughARerunWithAnotherTier)
{
    m_store->setEditableBaseName(m_id, QStringLiteral("Lunch with the team"));
    m_service->setImmediate([](const QString &) { return laterAnswer(); });
    ASSERT_TRUE(rerunsAfter([&] { m_store->reprocessItemWithModel(m_id, LocalModelIntelligence::xLarge); }));
    EXPECT_EQ(item(0).editableBaseName, QStringLiteral("Lunch with the team"));
    // The suggestion is still renewed beside the typed name, and it is built from the corrected
    // fields, not from the bare answer with Coop and 2025.
    EXPECT_TRUE(item(0).suggestedBaseName.startsWith(QStringLiteral("2023-03-15 - Migros Zürich")));
}

TEST_F(DocumentStoreCorrectionTest, AnEditDuringARerunHoldsWhenItsResultArrives)
{
    // No immediate answer is set here, so the extraction stays open until release, which leaves
    // time for the edit.
    m_store->reprocessItemWithModel(item(1).id, LocalModelIntelligence::medium);
    // The edit must fall within the run; made earlier, it would test the same as the corrections
    // in SetUp.
    ASSERT_TRUE(waitUntil([&] { return item(1).state.is(Kind::processing); }));
    m_store->updateField(item(1).id, RenameFieldKey::amount(), QStringLiteral("5"));
    m_service->release(item(1).fileURL, laterAnswer());
    ASSERT_TRUE(waitUntil([&] { return item(1).state.is(Kind::ready); }));
    // The released answer says 99.00 and Coop. The user's 5 stands and Coop is taken, so the merge
    // goes field by field and includes edits made after the run began.
    EXPECT_EQ(item(1).extractedFields->amount, QStringLiteral("5"));
    EXPECT_EQ(item(1).extractedFields->merchant, QStringLiteral("Coop"));
}

TEST_F(DocumentStoreCorrectionTest, AFailedRerunKeepsOnlyWhatTheUserEntered)
{
    m_service->setImmediate([](const QString &) {
        return RenameSuggestionResult::failed(QStringLiteral("This document is damaged or not a PDF."));
    });
    // Both reruns start in one action, so a single wait covers them.
    ASSERT_TRUE(rerunsAfter([&] {
        m_store->reprocessItemWithModel(m_id, LocalModelIntelligence::medium);
        m_store->reprocessItemWithModel(item(1).id, LocalModelIntelligence::medium);
    }));
    EXPECT_EQ(item(0).state, PDFRenameItem::ProcessingState::failed(
                                 QStringLiteral("This document is damaged or not a PDF.")));
    // Built from nothing, so the comparison also proves that currency and amount of the first
    // reading are gone. The cleared VAT rate is simply absent, as in a new RenameFields.
    RenameFields entered;
    entered.merchant = QStringLiteral("Migros Zürich");
    entered.date = QStringLiteral("2023-03-15");
    EXPECT_EQ(item(0).extractedFields, entered);
    EXPECT_EQ(item(1).extractedFields, std::nullopt) << "nothing read, nothing entered";
    EXPECT_EQ(item(1).state.kind(), Kind::failed);
}

TEST_F(DocumentStoreCorrectionTest, RemovingTheDocumentAndAddingItAgainStartsAfresh)
{
    // Copied first, because the item leaves the list before its path is used again.
    const QString path = item(0).fileURL;
    m_store->setSelectedItemID(m_id);
    m_store->removeSelectedItem();
    addProcessed({path}, [](const QString &) { return laterAnswer(); });
    // The document added again goes to the end: b.pdf is now item(0) and a.pdf item(1).
    ASSERT_EQ(m_store->items().size(), 2);
    EXPECT_TRUE(item(1).userEditedFields.isEmpty());
    EXPECT_EQ(item(1).extractedFields->merchant, QStringLiteral("Coop"));
    // The VAT rate was cleared before the removal; 8.1 shows that the edit was not remembered by
    // path.
    EXPECT_EQ(item(1).extractedFields->vatPercent, QStringLiteral("8.1"));
}

TEST_F(DocumentStoreCorrectionTest, AValueTheUserSetIsNoReasonToReadTheDocumentAgain)
{
    m_service->setImmediate([](const QString &) { return laterAnswer(); });
    const CustomFilenameTemplateToken project =
        *m_store->addCustomTemplateToken(QStringLiteral("Project"), {});
    ASSERT_TRUE(waitUntil([&] { return !m_store->isProcessing(); }));
    // Set on one document, cleared on the other: both are the user's.
    m_store->updateField(m_id, RenameFieldKey::custom(project.id), QStringLiteral("P-1"));
    // Like the project field, the VAT amount is a value that laterAnswer does not give, so without
    // the user's entry both would be missing when the template asks for them.
    m_store->updateField(m_id, RenameFieldKey::vatAmount(), QStringLiteral("1.20"));
    m_store->updateField(item(1).id, RenameFieldKey::custom(project.id), QString());
    m_store->updateField(item(1).id, RenameFieldKey::vatAmount(), QString());

    // Counted after the rerun that adding the field caused, so only calls made for the new
    // template would show.
    const qsizetype callsBefore = m_service->calls().size();
    m_store->setTemplateParts({FilenameTemplatePart::token(FilenameTemplateToken::vendor),
                               FilenameTemplatePart::text(QStringLiteral(" ")),
                               FilenameTemplatePart::customToken(project.id),
                               FilenameTemplatePart::text(QStringLiteral(" ")),
                               FilenameTemplatePart::token(FilenameTemplateToken::vatAmount)});
    EXPECT_FALSE(m_store->isProcessing());
    EXPECT_EQ(m_service->calls().size(), callsBefore);
    // Vendor, project and VAT amount joined by the two blanks: the name is rebuilt from the user's
    // values with no new extraction.
    EXPECT_EQ(item(0).editableBaseName, QStringLiteral("Migros Zürich P-1 1.20"));

    // Removing the field forgets the user's value with it.
    m_store->removeCustomTemplateToken(project.id);
    EXPECT_FALSE(item(0).userEditedFields.contains(RenameFieldKey::custom(project.id)));
}

} // namespace
