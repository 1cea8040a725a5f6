#pragma once

#include "Documents/Naming/FilenameTemplatePart.h"
#include "Documents/PDFRenameItem.h"
#include "Documents/RenameSuggestionProviding.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

// What the template, a finished run and the user's corrections make of one listed document's fields
// and names. Pure functions over an item: the store puts the results into its list. `position` is
// the item's place in the list (the index and counter tokens).

// Sets the suggested name; the edited name follows unless the user changed it.
void suggestBaseName(PDFRenameItem &item, const QString &name);

// The item after its run ended with `result`: fields, names (an edited name is kept), confidence and
// state. The result fills only the fields the user did not edit; the user's stay as they are.
PDFRenameItem itemAfterRun(PDFRenameItem item, const RenameSuggestionResult &result,
                           const QList<FilenameTemplatePart> &templateParts, int position);

// The user's correction: sets the field, marks it the user's and sets both names.
PDFRenameItem itemWithEditedField(PDFRenameItem item, const RenameFieldKey &key, const QString &text,
                                  const QList<FilenameTemplatePart> &templateParts, int position);

// Whether the item holds a value of the custom field, or the user's edit of it.
bool holdsCustomField(const PDFRenameItem &item, const QUuid &fieldID);
// The item without the custom field's value and the user's edit of it.
PDFRenameItem itemWithoutCustomField(PDFRenameItem item, const QUuid &fieldID);

// Whether the template asks for a value the fields lack. A field the user edited counts as given,
// even when the user cleared it: no extraction would change it.
bool templateNeedsFields(const QList<FilenameTemplatePart> &templateParts,
                         const std::optional<RenameFields> &fields,
                         const QSet<RenameFieldKey> &userEditedFields);
