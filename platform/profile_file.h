#pragma once
// An INI file read and written with the semantics of the Windows private-profile functions:
// section and key names match without regard to case, the first match wins, surrounding
// blanks of names and values are ignored, a value reads as at most 2047 characters.
//
// A write keeps every other line of the file byte for byte and replaces the file atomically
// (temporary file, then rename), so a crash leaves the old or the new file, never half.

#include <QByteArray>
#include <QString>

class ProfileFile {
public:
    // Longest value a read returns; longer ones are cut.
    static constexpr qsizetype kMaxValueLength = 2047;

    explicit ProfileFile(QString path) : path_(std::move(path)) {}
    const QString& path() const { return path_; }

    // Never fails: a missing or unreadable file, section or key gives the default. A key that
    // is present with an empty value reads as the empty text.
    QString readString(const QString& section, const QString& key,
                       const QString& defaultValue) const;

    // Creates the file and the section when missing. Throws DorvanError
    // "Unable to write to <full path>" when the file cannot be written, and NotSynced (see
    // durable_file.h) when it was written but its folder could not be synced: the file holds
    // the new value then.
    void writeString(const QString& section, const QString& key, const QString& value);

private:
    QString path_;
};
