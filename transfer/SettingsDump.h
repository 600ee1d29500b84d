#pragma once
// The settings dump of the service window ("送信コード"): the device memory image of the
// current settings as labelled hexadecimal fields, one text line per entry.
#include "util/Failure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class MessageCodec;
struct SettingsRecord;

// The lines of the dump of an image (normally kImageBufferSize bytes) whose end offset is
// length, its messages decoded with codec. Nothing outside the buffer is read: an item or
// table that runs off its end stops there.
QStringList SettingsDumpLines(const QByteArray& image, int length, const MessageCodec& codec);
// The dump of the record's image built with codec: the builder's fault, or empty when the image
// is too large for the device.
Expected<QStringList> SettingsDumpOf(const SettingsRecord& record, const MessageCodec& codec);
// The lines joined for a text box, each followed by a line break.
QString SettingsDumpText(const QStringList& lines);

// The bytes of the item that starts at offset: up to and including the first byte that is 0xF0
// or more or whose low four bits are 0xF, or up to the end of the buffer.
QByteArray DumpItemBytes(const QByteArray& image, int offset);
