#pragma once

#include "product_info.h"

#include <QByteArray>
#include <QDebug>
#include <QString>

#include <utility>
#include <vector>

namespace Device {

// The decoded firmware information block of an image or of a unit's flash.
struct FW_Info {
    ProductInfo product_info;
    QString name;
    QString revision;
    std::vector<std::pair<QString, QString>> details; // (key, value) in block order
    bool valid = false;

    operator QString() const;
};

QDebug operator<<(QDebug debug, FW_Info const& info);

FW_Info make_FW_Info(QString path);
FW_Info make_FW_Info(QByteArray data);

// The 32-byte text field at pos: the text before its NUL; empty when the field has no NUL or
// pos lies outside data; cut short where data ends.
QString get_string(QByteArray const& data, int pos);

// Length of the text at s when its NUL lies within the first 32 bytes, else -1.
int local_strlen(char const* s);

} // namespace Device
