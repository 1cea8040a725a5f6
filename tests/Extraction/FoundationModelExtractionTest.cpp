/*
 * Exercises the extraction service without a real model: a lambda given to the constructor plays
 * the model, and an optional second argument says whether one is available. The first tests pin
 * the text the service composes, from the fixed rules through the built-in and custom field lines
 * to the document prompt. The later ones follow extractFields from the availability check through
 * the request to the parsed suggestion, using captured log lines to tell apart outcomes that all
 * return nothing.
 */
#include "CapturedLogLines.h"
#include "QtGTestPrinters.h"

#include "Documents/Naming/FieldPromptStore.h"
#include "Extraction/FoundationModelExtractionService.h"

#include <gtest/gtest.h>

namespace {

using DossioTest::CapturedLogLines;

// Passed as the availability check so that a request reaches the lambda; the service built without
// it below never calls its lambda.
bool systemModelAvailable()
{
    return true;
}

TEST(FoundationModelExtraction, RulesTextIsExact)
{
    const QString rules = FoundationModelExtractionService::rulesText();
    // Counted in UTF-16 units, so an edit that lengthens or shortens the rules must update this
    // number too.
    EXPECT_EQ(rules.size(), 1539);
    EXPECT_TRUE(
        rules.startsWith(QStringLiteral("You extract filename fields from receipt and invoice text.\n")));
    EXPECT_TRUE(rules.endsWith(QStringLiteral("real calendar date.\n\nBuilt-in fields:\n")));
    EXPECT_EQ(rules.count(u'\n'), 21);
}

TEST(FoundationModelExtraction, InstructionsWithoutCustomFieldsEndWithTheNotice)
{
    const QString instructions = FoundationModelExtractionService::buildInstructions({}, {});
    EXPECT_TRUE(instructions.endsWith(QStringLiteral("\n\nCustom fields:\nNo custom fields are requested.")));
    const QString expectedDateLine = QStringLiteral("Built-in fields:\n- Date: ") +
                                     defaultFieldPrompt(FilenameTemplateToken::date).value_or(QString());
    // The added newline proves that the default hint ends its line, with nothing appended to it.
    EXPECT_TRUE(instructions.contains(expectedDateLine + u'\n'));
    EXPECT_TRUE(instructions.contains(QStringLiteral("\n- VAT Amount: ")));
}

TEST(FoundationModelExtraction, CustomFieldLineAsStored)
{
    const CustomFilenameTemplateToken country{
        QUuid::createUuid(), QStringLiteral("Country"),
        QStringLiteral("Extract the billing country from the document.")};
    const QString instructions = FoundationModelExtractionService::buildInstructions({country}, {});
    EXPECT_TRUE(instructions.endsWith(
        QStringLiteral("\n\nCustom fields:\n- Country: Extract the billing country from the document.")));
}

TEST(FoundationModelExtraction, OverridesReplaceTheHintEvenWhenEmpty)
{
    // An override that is present but empty differs from an absent one: it blanks the hint instead
    // of bringing back the default.
    const FieldPromptOverrides overrides{
        {FilenameTemplateToken::vendor, QStringLiteral("Use the shop name.")},
        {FilenameTemplateToken::amount, QString()}};
    const QStringList lines = FoundationModelExtractionService::builtInFieldLines(overrides).split(u'\n');
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines.at(1), QStringLiteral("- Vendor: Use the shop name."));
    EXPECT_EQ(lines.at(3), QStringLiteral("- Amount: "));
    // A field without an override keeps its default hint, even next to overridden ones.
    EXPECT_EQ(lines.at(4), QStringLiteral("- VAT%: ") +
                               defaultFieldPrompt(FilenameTemplateToken::vatPercent).value_or(QString()));
}

TEST(FoundationModelExtraction, PromptKeepsTheFirst6000Characters)
{
    // The fixed lead-in is 50 characters, two newlines included, so 10000 characters of text cut
    // to 6000 give 6050.
    const QString prompt = FoundationModelExtractionService::buildPrompt(QString(10000, u'x'));
    EXPECT_EQ(prompt.size(), 6050);
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("Extract filename fields from this document text:\n\nxxx")));
    // Counted in user-perceived characters: an accent written as a combining mark does not count.
    QString accented;
    // Each pair is one visible character but two UTF-16 units. Of 6001 pairs 6000 are kept, hence
    // 12000 units after the lead-in; cutting by units would keep only half as many.
    for (int i = 0; i < 6001; ++i)
        accented += QStringLiteral(u"e\u0301");
    EXPECT_EQ(FoundationModelExtractionService::buildPrompt(accented).size(), 50 + 12000);
}

TEST(FoundationModelExtraction, UnavailableOnThisPlatformLogsOneErrorAndGivesNothing)
{
    CapturedLogLines log;
    bool asked = false;
    const FoundationModelExtractionService service([&asked](const QString &, const QString &) {
        asked = true;
        return FoundationModelExtractionService::Response{QStringLiteral("{\"merchant\":\"A\"}"), {}};
    });
    EXPECT_FALSE(service.extractFields(QStringLiteral("text"), {}, {}));
    EXPECT_FALSE(asked);
    // Comparing the whole list also rules out any further line in this category, such as one
    // announcing a request.
    EXPECT_EQ(log.messages(QStringLiteral("ModelExtraction")),
              QStringList{QStringLiteral("Foundation Models unavailable on this OS/build")});
    // The list above holds only texts, so the severity is checked separately.
    EXPECT_TRUE(
        log.contains(QtCriticalMsg, QStringLiteral("Foundation Models unavailable on this OS/build")));
}

TEST(FoundationModelExtraction, AvailableModelIsAskedOnceAndItsAnswerParsed)
{
    CapturedLogLines log;
    QString seenInstructions;
    QString seenPrompt;
    const FoundationModelExtractionService service(
        [&](const QString &instructions, const QString &prompt) {
            seenInstructions = instructions;
            seenPrompt = prompt;
            // Words before the JSON object must not stop the parser from finding it. The empty
            // second member means that the request did not fail.
            return FoundationModelExtractionService::Response{
                QStringLiteral("Sure: {\"merchant\":\"Kern & Kabel\"}"), {}};
        },
        systemModelAvailable);
    const auto suggestion = service.extractFields(QStringLiteral("Kern & Kabel\nTotal 4.00"), {}, {});
    ASSERT_TRUE(suggestion);
    EXPECT_EQ(suggestion->fields.merchant, QStringLiteral("Kern & Kabel"));
    EXPECT_EQ(seenInstructions, FoundationModelExtractionService::buildInstructions({}, {}));
    EXPECT_EQ(seenPrompt,
              QStringLiteral("Extract filename fields from this document text:\n\nKern & Kabel\nTotal 4.00"));
    // The exact list fixes the order of the steps and shows a single request. The 73 is the
    // 50-character lead-in plus 23 for the document text: 12, a newline and 10.
    EXPECT_EQ(
        log.messages(QStringLiteral("ModelExtraction")),
        (QStringList{QStringLiteral("Foundation Models path selected"),
                     QStringLiteral("Sending Foundation Models request promptChars=73"),
                     QStringLiteral("Foundation Models raw response: Sure: {\"merchant\":\"Kern & Kabel\"}"),
                     QStringLiteral("Foundation Models parsed response result=suggestion")}));
}

TEST(FoundationModelExtraction, FailedRequestAndUnusableAnswerGiveNothing)
{
    {
        // Each case has its own capture, so a line logged by one cannot satisfy the check of
        // another.
        CapturedLogLines log;
        const FoundationModelExtractionService failing(
            [](const QString &, const QString &) {
                return FoundationModelExtractionService::Response{{}, QStringLiteral("busy")};
            },
            systemModelAvailable);
        EXPECT_FALSE(failing.extractFields(QStringLiteral("t"), {}, {}));
        EXPECT_TRUE(log.contains(QtCriticalMsg, QStringLiteral("Foundation Models extraction failed: busy")));
    }
    {
        CapturedLogLines log;
        const FoundationModelExtractionService noMerchant(
            [](const QString &, const QString &) {
                // Valid JSON without a merchant yields no suggestion, yet it is logged as
                // information, not as an error, because the request itself succeeded.
                return FoundationModelExtractionService::Response{QStringLiteral("{}"), {}};
            },
            systemModelAvailable);
        EXPECT_FALSE(noMerchant.extractFields(QStringLiteral("t"), {}, {}));
        EXPECT_TRUE(log.contains(QtInfoMsg, QStringLiteral("Foundation Models parsed response result=nil")));
    }
    {
        CapturedLogLines log;
        // The availability check passes here but there is nothing to send the request to; the
        // service reports this with a different message from the one for an unsupported platform.
        const FoundationModelExtractionService withoutSession({}, systemModelAvailable);
        EXPECT_FALSE(withoutSession.extractFields(QStringLiteral("t"), {}, {}));
        EXPECT_TRUE(log.contains(QtCriticalMsg,
                                 QStringLiteral("Foundation Models unavailable availability=unavailable")));
    }
}

} // namespace
