#pragma once

#include <QLoggingCategory>
#include <QString>

// The two shared log channels. Each is a function returning a process-wide category, so it plugs
// straight into Qt's category macros:
//     qCInfo(modelExtractionLogger) << "Using model" << title;
//     qCCritical(modelsLogger, "Download failed: %s", qUtf8Printable(message));
// Info level for progress and results, critical (error) level for failures. Logged values are
// plain text (nothing is redacted).

// Category "<subsystem>.ModelExtraction": field prompts and extraction.
const QLoggingCategory &modelExtractionLogger();
// Category "<subsystem>.Models": local models.
const QLoggingCategory &modelsLogger();

// A category named "<subsystem>.<category>", where the subsystem is the application identifier
// (Dossio::BuildInfo::bundleIdentifier) or "com.tyndrel.Dossio" when that is empty. Made once per
// name and kept for the life of the process; safe against concurrent first use.
const QLoggingCategory &makeLogger(const QString &category);

// The subsystem for a given application identifier: the identifier, or "com.tyndrel.Dossio" when
// it is blank.
QString loggingSubsystem(const QString &applicationIdentifier);
