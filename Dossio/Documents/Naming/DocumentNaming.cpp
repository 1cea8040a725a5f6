/*
 * Turns a finished run or a user's correction into the new state of one listed document: its
 * fields, its two names, its confidence and its processing state. The functions that return an
 * item work on their own copy, so the caller has to store the result; suggestBaseName alone
 * changes the item it is given. The set of user-edited fields ties them together: corrections add
 * to it, a later run leaves those fields alone, and the check for missing values treats them as
 * given.
 */
#include "Documents/Naming/DocumentNaming.h"

#include "Documents/Naming/FilenameComposition.h"
#include "Documents/Naming/RenameFieldValues.h"

void suggestBaseName(PDFRenameItem &item, const QString &name)
{
    // Compared before the suggestion changes, since afterwards an untouched name would differ as
    // well. With both names "Acme" the edited one follows; with "Acme 2" typed over it, it stays.
    const bool editableFollows = item.editableBaseName == item.suggestedBaseName;
    item.suggestedBaseName = name;
    if (editableFollows)
        item.editableBaseName = name;
}

PDFRenameItem itemAfterRun(PDFRenameItem item, const RenameSuggestionResult &result,
                           const QList<FilenameTemplatePart> &templateParts, int position)
{
    std::optional<RenameFields> fields;
    if (result.suggestion) {
        fields = keepingUserEdits(result.suggestion->fields, item.extractedFields.value_or(RenameFields{}),
                                  item.userEditedFields);
    } else if (item.extractedFields && !item.userEditedFields.isEmpty()) {
        // Nothing was read, and nothing but what the user entered remains.
        fields = keepingUserEdits(RenameFields{}, *item.extractedFields, item.userEditedFields);
    }
    // Without fields (nothing read, nothing entered) there is no name a rename could use.
    item.extractedFields = fields;
    // Without fields both names stay as they were before the run.
    if (fields)
        suggestBaseName(item, composeFilename(*fields, templateParts, position));
    // A failed run resets what was read and the confidence, even when the user's own fields were
    // kept above.
    item.readFile = result.suggestion ? result.readFile : std::nullopt;
    item.confidence = result.suggestion ? result.suggestion->confidence : 0;
    if (result.suggestion)
        item.state = PDFRenameItem::ProcessingState::ready();
    else if (result.fileKeptChanging)
        item.state = PDFRenameItem::ProcessingState::failedWhileChanging(result.failureMessage);
    else
        item.state = PDFRenameItem::ProcessingState::failed(result.failureMessage);
    return item;
}

PDFRenameItem itemWithEditedField(PDFRenameItem item, const RenameFieldKey &key, const QString &text,
                                  const QList<FilenameTemplatePart> &templateParts, int position)
{
    item.extractedFields = updatingField(item.extractedFields.value_or(RenameFields{}), key, text);
    item.userEditedFields.insert(editedFieldKey(key));
    const QString name = composeFilename(*item.extractedFields, templateParts, position);
    // Both names are set directly, so a name the user typed earlier is replaced; suggestBaseName
    // would have kept it.
    item.suggestedBaseName = name;
    item.editableBaseName = name;
    return item;
}

bool holdsCustomField(const PDFRenameItem &item, const QUuid &fieldID)
{
    return (item.extractedFields && item.extractedFields->customValues.contains(fieldID)) ||
           item.userEditedFields.contains(RenameFieldKey::custom(fieldID));
}

// The names are not composed again here, so they may still contain the removed value until the
// caller does that.
PDFRenameItem itemWithoutCustomField(PDFRenameItem item, const QUuid &fieldID)
{
    if (item.extractedFields)
        item.extractedFields->customValues.remove(fieldID);
    item.userEditedFields.remove(RenameFieldKey::custom(fieldID));
    return item;
}

bool templateNeedsFields(const QList<FilenameTemplatePart> &templateParts,
                         const std::optional<RenameFields> &fields,
                         const QSet<RenameFieldKey> &userEditedFields)
{
    const auto missing = [&userEditedFields](const std::optional<QString> &value, const RenameFieldKey &key) {
        return !value && !userEditedFields.contains(key);
    };
    for (const FilenameTemplatePart &part : templateParts) {
        if (const FilenameTemplateToken *token = part.tokenValue()) {
            // Once fields exist, the two VAT tokens are the only built-in ones that can still ask
            // for a value; an absent date or currency does not count as missing.
            if (!fields) {
                // These two come from the list position, so they can be filled before anything has
                // been read.
                if (*token != FilenameTemplateToken::index && *token != FilenameTemplateToken::counter)
                    return true;
            } else if ((*token == FilenameTemplateToken::vatPercent &&
                        missing(fields->vatPercent, RenameFieldKey::vatPercent())) ||
                       (*token == FilenameTemplateToken::vatAmount &&
                        missing(fields->vatAmount, RenameFieldKey::vatAmount()))) {
                return true;
            }
        } else if (const QUuid *customID = part.customTokenID()) {
            if (!fields)
                return true;
            if (userEditedFields.contains(RenameFieldKey::custom(*customID)))
                continue;
            // A custom value of white space counts as missing, whereas a VAT value is missing only
            // when it is absent altogether.
            const auto value = fields->customValues.constFind(*customID);
            if (value == fields->customValues.constEnd() || value->trimmed().isEmpty())
                return true;
        }
    }
    return false;
}
