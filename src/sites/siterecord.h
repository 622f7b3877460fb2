#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

// The settings text of a site: ten fields joined by U+00FE.
inline constexpr QChar SiteFieldSeparator{0x00FE};

// The ten fields as the site editor fills them.
struct SiteSettings {
    bool OnlySelectedTypes = false;  // field 1: "0" all files, "1" selected types
    bool UseIncludeKeywords = false; // field 2: "Y"/"N"
    bool UseExcludeKeywords = false; // field 3
    QStringList Types;               // field 4: each followed by ","
    QString IncludeKeywords;         // field 5: lines separated by CR LF
    QString ExcludeKeywords;         // field 6
    bool InitialSiteOnly = false;    // field 7: "0" all links, "1" initial site only
    int Depth = 3;                   // field 8: 1..50
    QString UserName;                // field 9
    QString Password;                // field 10 is written protected (StorePassword)
};

// Field N (1..10) of a settings text; empty when the text has fewer fields.
QString SiteField(const QString &Settings, int N);

// Builds the settings text field by field; the password is stored protected.
QString BuildSettingsText(const SiteSettings &Settings);

// What a settings text says, and the number fields (1, 7, 8) that are not whole numbers.
// A damaged number keeps its default in Settings; every other field is read all the same.
struct SettingsRead {
    SiteSettings Settings;
    QList<int> DamagedFields;
    bool ok() const { return DamagedFields.isEmpty(); }
};

// Reads a settings text field by field, the reverse of BuildSettingsText: missing fields
// read as empty (so a missing number is damaged), the type list as its extensions one by
// one (a box's "ram,rm,ra" comes back as three), the keyword boxes with their CR LF line
// breaks, and the password opened (ReadPassword). Field 7 is "initial site only" when it
// is 1; the engine's further value 2 reads as false. Never throws.
SettingsRead ParseSettingsText(const QString &Text);

// Field 10 <-> password. StorePassword protects a non-empty password for this user on
// this machine; ReadPassword also reads the older scrambled form.
// StorePassword (and so BuildSettingsText) throws ProtectError (sites/protect.h) when the
// user's key file cannot be created or read; ReadPassword never throws: a value it cannot
// open reads as the empty text.
QString StorePassword(const QString &Password);
QString ReadPassword(const QString &Field);

// The keyless scramble of older files; both keep the length.
void Scramble(QString &Text);
void Unscramble(QString &Text);
