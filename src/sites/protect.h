#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

// Per-user protection of small secrets (site passwords, the proxy password): only the
// same user on the same machine can turn a protected value back.
//
// The values are sealed with XChaCha20-Poly1305 under a key derived from a random
// per-user key file (ProtectKeyFilePath(), mode 0600, created on first use) and this
// machine's id, so a copied key file or a copied value does not open elsewhere.

// The key file could not be created or read; what() says why (never any key bytes).
class ProtectError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Seals Plain; the result is binary. Throws ProtectError when no key can be had.
QByteArray ProtectSecret(const QByteArray &Plain);

// Opens a value made by ProtectSecret; nullopt when it was made by another user, on
// another machine, was changed, or no key is available.
std::optional<QByteArray> UnprotectSecret(const QByteArray &ProtectedBytes);

// <user data folder>/protect.key
QString ProtectKeyFilePath();
