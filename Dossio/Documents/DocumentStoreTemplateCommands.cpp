// DocumentStore's commands on the template, the custom fields and the field prompts. What is kept
// and saved is FilenameTemplateStore's; here the store announces each change, reports its save and
// recomposes or reads again the documents it concerns.

#include "Documents/DocumentStore.h"

#include "Documents/DocumentStoreChangeBatch.h"
#include "Documents/DocumentStoreEvents.h"
#include "Documents/Naming/DocumentNaming.h"
#include "Documents/Naming/FieldPromptStore.h"

// Replaces the whole list, so callers pass a changed copy of the current fields. It neither
// recomposes names nor reads documents again; the commands that call it do that afterwards.
void DocumentStore::setCustomTemplateTokens(const QList<CustomFilenameTemplateToken> &tokens)
{
    const FilenameTemplateStore::SaveOutcome outcome = m_templates.setCustomTemplateTokens(tokens);
    // Emitted whether or not the save succeeded, and before a failure is reported, so listeners
    // learn of the new fields first. ChangeBatch does not hold this signal back.
    emit customTemplateTokensChanged();
    noteSaveOutcome(outcome);
}

void DocumentStore::setBuiltInFieldPromptOverrides(const FieldPromptOverrides &overrides)
{
    const FilenameTemplateStore::SaveOutcome outcome = m_templates.setBuiltInFieldPromptOverrides(overrides);
    emit builtInFieldPromptOverridesChanged();
    noteSaveOutcome(outcome);
}

void DocumentStore::noteSaveOutcome(const FilenameTemplateStore::SaveOutcome &outcome)
{
    // An empty outcome has nothing to report and leaves the last error as it was.
    if (outcome)
        setLastError(outcome->error, outcome->startsFailing);
}

void DocumentStore::setTemplateParts(const QList<FilenameTemplatePart> &parts)
{
    // Declared first, so it is destroyed after the steps below and their item changes are
    // announced together. Called from removeCustomTemplateToken, this batch is the inner one: the
    // depth goes from 1 to 2 and back, and nothing is emitted until the outer one ends.
    const ChangeBatch batch(*this);
    const FilenameTemplateStore::SaveOutcome outcome = m_templates.setTemplateParts(parts);
    emit templatePartsChanged();
    noteSaveOutcome(outcome);
    // Needs the new parts in m_templates, so it must stay below setTemplateParts.
    regenerateSuggestedNames();
    reprocessItemsNeedingFields();
}

void DocumentStore::saveTemplateParts()
{
    // Saves the parts already in use; as nothing changes, no change signal is sent and no document
    // is touched.
    noteSaveOutcome(m_templates.saveTemplateParts());
}

void DocumentStore::saveCustomTemplateTokens()
{
    noteSaveOutcome(m_templates.saveCustomTemplateTokens());
}

std::optional<CustomFilenameTemplateToken> DocumentStore::addCustomTemplateToken(const QString &name,
                                                                                 const QString &prompt)
{
    const QString trimmedName = name.trimmed();
    const QString trimmedPrompt = prompt.trimmed();
    if (trimmedName.isEmpty())
        return std::nullopt;
    // A name already in use hands back the stored field as it is: the prompt passed in is dropped,
    // and nothing is saved, announced or read again.
    if (auto existing = m_templates.customTokenNamed(trimmedName))
        return existing;
    const ChangeBatch batch(*this);
    const CustomFilenameTemplateToken token{QUuid::createUuid(), trimmedName, trimmedPrompt};
    QList<CustomFilenameTemplateToken> tokens = m_templates.customTemplateTokens();
    tokens.append(token);
    setCustomTemplateTokens(tokens);
    // Sent after the list was replaced, so the new field is counted: adding to two fields reports
    // 3.
    DocumentStoreEvents::customFieldAdded(token, m_templates.customTemplateTokens().size(), m_items.size());
    // Names need no recomposing first: the id is new, so no template part can refer to it yet.
    reprocessItemsForFieldChange();
    return token;
}

bool DocumentStore::updateCustomTemplateToken(const QUuid &id, const QString &name, const QString &prompt)
{
    const QString trimmedName = name.trimmed();
    const QString trimmedPrompt = prompt.trimmed();
    if (trimmedName.isEmpty())
        return false;
    const std::optional<qsizetype> position = m_templates.customTokenPosition(id);
    // An unknown id or a taken name changes nothing. The id goes along with the name so that a
    // field can keep its own name while its prompt is edited.
    if (!position || isCustomTokenNameTaken(trimmedName, id))
        return false;
    const ChangeBatch batch(*this);
    QList<CustomFilenameTemplateToken> tokens = m_templates.customTemplateTokens();
    // A reference into the local copy. Write through it only before setCustomTemplateTokens: QList
    // shares its data between copies, and a later write would show in a list sharing it.
    CustomFilenameTemplateToken &token = tokens[*position];
    token.name = trimmedName;
    token.prompt = trimmedPrompt;
    setCustomTemplateTokens(tokens);
    DocumentStoreEvents::customFieldUpdated(token, m_templates.customTemplateTokens().size(), m_items.size());
    // Runs even when name and prompt are the same as before, since nothing here compares them with
    // the old ones.
    regenerateSuggestedNames();
    reprocessItemsForFieldChange();
    return true;
}

void DocumentStore::removeCustomTemplateToken(const QUuid &fieldID)
{
    // A copy: the caller's id may live in the list of fields this replaces.
    const QUuid id = fieldID;
    const std::optional<qsizetype> position = m_templates.customTokenPosition(id);
    if (!position)
        return;
    const ChangeBatch batch(*this);
    // Taken before anything is replaced, because the difference in size gives the number of
    // references: five parts of which two use the field leave three, so references is 2.
    const QList<FilenameTemplatePart> parts = m_templates.templatePartsWithoutCustomToken(id);
    const qint64 references = m_templates.templateParts().size() - parts.size();

    QList<CustomFilenameTemplateToken> tokens = m_templates.customTemplateTokens();
    tokens.removeAt(*position);
    // The fields go first, so listeners to customTemplateTokensChanged can still meet template
    // parts with the removed id; the next call drops those.
    setCustomTemplateTokens(tokens);
    setTemplateParts(parts);

    // Documents without a value for the field are left alone. Going by index lets replaceItem
    // exchange the element at i during the loop.
    for (int i = 0; i < m_items.size(); ++i)
        if (holdsCustomField(m_items[i], id))
            replaceItem(i, itemWithoutCustomField(m_items[i], id));
    DocumentStoreEvents::customFieldRemoved(m_templates.customTemplateTokens().size(), references,
                                            m_items.size());
    // setTemplateParts already recomposed the names, but while the documents still held their
    // values for the field; this pass works on the stripped ones.
    regenerateSuggestedNames();
}

void DocumentStore::updateBuiltInFieldPrompt(const QString &prompt, FilenameTemplateToken token)
{
    if (!tokenTakesPrompt(token))
        return;
    const ChangeBatch batch(*this);
    const QString trimmed = prompt.trimmed();
    // Read before the change, to be compared with what is stored afterwards rather than with the
    // typed text.
    const std::optional<QString> previous = m_templates.builtInFieldPromptOverride(token);
    setBuiltInFieldPromptOverrides(m_templates.overridesWithPrompt(token, trimmed));
    const std::optional<QString> current = m_templates.builtInFieldPromptOverride(token);
    // A prompt that leaves the override as it was, such as the same text typed again, sends no
    // event and reads no document again.
    if (current == previous)
        return;
    DocumentStoreEvents::builtInFieldPromptUpdated(token, m_items.size(), trimmed, current.has_value());
    reprocessItemsForFieldChange();
}

void DocumentStore::resetBuiltInFieldPrompt(FilenameTemplateToken token)
{
    // Without an override there is nothing to reset, so no signal, save or event follows. This
    // check up front replaces the comparison updateBuiltInFieldPrompt makes afterwards.
    if (!tokenTakesPrompt(token) || !m_templates.builtInFieldPromptOverrides().contains(token))
        return;
    const ChangeBatch batch(*this);
    setBuiltInFieldPromptOverrides(m_templates.overridesWithPrompt(token, QString()));
    DocumentStoreEvents::builtInFieldPromptReset(token, m_items.size());
    reprocessItemsForFieldChange();
}
