#pragma once

#include <QByteArray>
#include <QVariant>

#include <optional>

namespace tovrin {

// Reads a property list in the old brace-and-semicolon text format or in XML. Values come back
// as QString, QVariantMap, QVariantList and QByteArray (data); XML adds qint64, double, bool and
// QDateTime. Strict: anything malformed, trailing text included, yields nothing. Linear in the
// input and bounded in depth, so hostile text cannot hang or overflow it.
class PropertyListReader {
public:
    static constexpr int maxDepth = 256;

    static std::optional<QVariant> read(const QByteArray& data);
    static std::optional<QVariant> readOldStyle(const QByteArray& data);
    static std::optional<QVariant> readXml(const QByteArray& data);
};

} // namespace tovrin
