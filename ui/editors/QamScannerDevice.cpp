/*
 * Drives one scanner through the SANE library: it lists devices, opens one, presents its options
 * as plain values and turns its raw lines into images. The constructor starts SANE; Open then sets
 * the handle that the option calls and Scan need, and Close clears it. Options are looked up by
 * name through that handle on each call. Scan assembles a page from one or more frames with
 * AddFrame and passes it to a callback as soon as it is complete. Cancel ends a running Scan
 * through the shared flag fCancelled. Failures come back as Polish texts for the user, an empty
 * text meaning that nothing failed.
 */
#include "ui/editors/QamScannerDevice.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QtEndian>

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cstring>

namespace {

// The threshold is warnings, so the "set" lines SetOption logs at info level stay hidden until the
// category is enabled.
Q_LOGGING_CATEGORY(lcSane, "zorvek.editors.sane", QtWarningMsg)

SANE_Handle Handle(void *handle) {
    return static_cast<SANE_Handle>(handle);
}

// SANE's own Polish texts of option titles and descriptions. They live in its message catalogue;
// it is read directly because the program shows Polish whatever the process's locale is.
class TSaneCatalogue {
public:
    // Each failed check just returns: the table keeps what it has so far, perhaps nothing, and
    // Text falls back to the English wording.
    TSaneCatalogue() {
        QFile file(QStringLiteral("/usr/share/locale/pl/LC_MESSAGES/sane-backends.mo"));
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray mo = file.readAll();
        // Reads a 32-bit number at a byte offset. Past the end of the data it gives 0, so a file
        // cut off within its header yields no entries instead of a read beyond the buffer.
        const auto word = [&mo](qsizetype at) -> quint32 {
            return at + 4 <= mo.size() ? qFromLittleEndian<quint32>(mo.constData() + at) : 0;
        };
        if (word(0) != 0x950412de) // the little-endian catalogues of the Debian package
            return;
        // The header holds the number of texts at byte 8 and the offsets of two parallel tables at
        // 12 and 16. A table entry is 8 bytes, a length and then an offset: with originals at 28,
        // entry 2 has its length at 44 and its offset at 48.
        const quint32 count = word(8), originals = word(12), translations = word(16);
        for (quint32 i = 0; i < count; ++i) {
            const quint32 keyLength = word(originals + 8 * i), keyAt = word(originals + 8 * i + 4);
            const quint32 textLength = word(translations + 8 * i), textAt = word(translations + 8 * i + 4);
            // The offsets are widened before adding, so that a large offset plus a length cannot
            // wrap round in 32 bits and pass the check.
            if (qsizetype(keyAt) + keyLength > mo.size() || qsizetype(textAt) + textLength > mo.size())
                return;
            // mid copies the key and fromUtf8 the text, so the table outlives the file's bytes.
            fTexts.insert(mo.mid(keyAt, keyLength), QString::fromUtf8(mo.constData() + textAt, textLength));
        }
    }

    // A null or empty text gives an empty one without a lookup, because in a gettext catalogue the
    // empty key holds the catalogue's own header. A text with no translation is returned as it
    // came.
    QString Text(const char *english) const {
        if (!english || !*english)
            return {};
        const QString text = fTexts.value(QByteArray(english));
        return text.isEmpty() ? QString::fromUtf8(english) : text;
    }

private:
    QHash<QByteArray, QString> fTexts;
};

QString Translated(const char *english) {
    // Built on the first call and kept for the life of the process, so the file is read once.
    static const TSaneCatalogue catalogue;
    return catalogue.Text(english);
}

QString UnitText(SANE_Unit unit) {
    switch (unit) {
    case SANE_UNIT_PIXEL:
        return QStringLiteral("px");
    case SANE_UNIT_BIT:
        return QStringLiteral("bit");
    case SANE_UNIT_MM:
        return QStringLiteral("mm");
    case SANE_UNIT_DPI:
        return QStringLiteral("dpi");
    case SANE_UNIT_PERCENT:
        return QStringLiteral("%");
    case SANE_UNIT_MICROSECOND:
        return QStringLiteral("µs");
    // Options without a unit end here and get an empty text.
    default:
        return {};
    }
}

// SANE passes fixed-point numbers as words with 16 fraction bits: the word 98304 is 98304 / 65536
// = 1.5. For other types the word is the number itself.
double NumberOf(SANE_Value_Type type, SANE_Word word) {
    return type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : double(word);
}

// One sample of a line as 0..255: depth 1 (a set bit is full intensity), 8, or 16 in the host's
// byte order.
uchar Sample(const uchar *line, int index, int depth) {
    switch (depth) {
    case 1:
        // The leftmost pixel is in the highest bit: index 10 is in byte 1 under the mask 0x80 >> 2
        // = 0x20.
        return (line[index / 8] & (0x80 >> (index % 8))) ? 255 : 0;
    case 16:
        // Keeps the high byte, so 0xABCD becomes 0xAB. The unaligned read is needed because a line
        // may start at an odd address.
        return uchar(qFromUnaligned<quint16>(line + 2 * index) >> 8);
    default:
        return line[index];
    }
}

// Adds one frame to the page's image. A gray frame becomes an 8-bit gray image (1-bit stays 1-bit,
// a set bit black as SANE has it), RGB becomes RGB888; a red, green or blue frame of a three-pass
// device fills its channel of the RGB image.
bool AddFrame(QImage &image, const SANE_Parameters &p, const QByteArray &data) {
    const int width = p.pixels_per_line;
    const int bytesPerLine = p.bytes_per_line;
    // A device that does not know the height in advance reports no positive line count; the height
    // then follows from what arrived. 250500 bytes at 1000 per line give 250 lines, and the
    // incomplete last one is dropped.
    const int lines = p.lines > 0 ? p.lines : (bytesPerLine > 0 ? int(data.size() / bytesPerLine) : 0);
    // A frame with fewer bytes than its lines need is refused here, since the loops below read
    // full lines without checking again.
    if (width <= 0 || lines <= 0 || bytesPerLine <= 0 || data.size() < qsizetype(lines) * bytesPerLine ||
        (p.depth != 1 && p.depth != 8 && p.depth != 16))
        return false;
    const auto line = [&](int y) {
        return reinterpret_cast<const uchar *>(data.constData()) + qsizetype(y) * bytesPerLine;
    };
    switch (p.format) {
    case SANE_FRAME_GRAY:
        if (p.depth == 1) {
            image = QImage(width, lines, QImage::Format_Mono);
            // Index 0 is white and index 1 black, so SANE's bits can be copied unchanged; both
            // sides keep the leftmost pixel in the highest bit.
            image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
            // Copied line by line because the line lengths differ: QImage pads to 4 bytes, so 100
            // pixels take 16 bytes there and may take 13 from the device. The smaller length keeps
            // the copy inside both.
            for (int y = 0; y < lines; ++y)
                std::memcpy(image.scanLine(y), line(y),
                            std::min<qsizetype>(bytesPerLine, image.bytesPerLine()));
            return true;
        }
        image = QImage(width, lines, QImage::Format_Grayscale8);
        for (int y = 0; y < lines; ++y)
            for (int x = 0; x < width; ++x)
                image.scanLine(y)[x] = Sample(line(y), x, p.depth);
        return true;
    case SANE_FRAME_RGB:
        image = QImage(width, lines, QImage::Format_RGB888);
        for (int y = 0; y < lines; ++y)
            for (int i = 0; i < 3 * width; ++i)
                image.scanLine(y)[i] = Sample(line(y), i, p.depth);
        return true;
    case SANE_FRAME_RED:
    case SANE_FRAME_GREEN:
    case SANE_FRAME_BLUE: {
        // The first colour frame creates the image and the later ones find it and add to it, so
        // the three may come in any order. Black leaves a channel at 0 until its frame arrives.
        if (image.isNull() || image.format() != QImage::Format_RGB888) {
            image = QImage(width, lines, QImage::Format_RGB888);
            image.fill(Qt::black);
        }
        // The three frame constants are consecutive, so red, green and blue give 0, 1 and 2, the
        // byte order of RGB888. Blue of pixel 5 goes to byte 3 * 5 + 2 = 17.
        const int channel = p.format - SANE_FRAME_RED;
        // The bounds cover a later frame that differs in size from the one that created the image.
        for (int y = 0; y < std::min(lines, image.height()); ++y)
            for (int x = 0; x < std::min(width, image.width()); ++x)
                image.scanLine(y)[3 * x + channel] = Sample(line(y), x, p.depth);
        return true;
    }
    }
    return false;
}

} // namespace

// Gives an empty text for success, so callers can use the result directly as their error. The
// end-of-data status has no case of its own; Scan treats it as a normal end and does not ask for
// its text.
QString SaneStatusText(int status) {
    switch (status) {
    case SANE_STATUS_GOOD:
        return {};
    case SANE_STATUS_UNSUPPORTED:
        return QStringLiteral("Skaner nie obsługuje tej operacji.");
    case SANE_STATUS_CANCELLED:
        return QStringLiteral("Skanowanie zostało przerwane.");
    case SANE_STATUS_DEVICE_BUSY:
        return QStringLiteral("Skaner jest zajęty (może używa go inny program).");
    case SANE_STATUS_INVAL:
        return QStringLiteral("Skaner nie przyjął ustawień skanowania.");
    case SANE_STATUS_JAMMED:
        return QStringLiteral("Papier zaciął się w podajniku skanera.");
    case SANE_STATUS_NO_DOCS:
        return QStringLiteral("W podajniku skanera nie ma dokumentów.");
    case SANE_STATUS_COVER_OPEN:
        return QStringLiteral("Pokrywa skanera jest otwarta.");
    case SANE_STATUS_IO_ERROR:
        return QStringLiteral("Błąd komunikacji ze skanerem.");
    case SANE_STATUS_NO_MEM:
        return QStringLiteral("Za mało pamięci do skanowania.");
    case SANE_STATUS_ACCESS_DENIED:
        return QStringLiteral("Brak dostępu do skanera.");
    default:
        return QStringLiteral("Skaner zgłosił błąd: %1.")
            .arg(QString::fromUtf8(sane_strstatus(static_cast<SANE_Status>(status))));
    }
}

TSaneScanner::TSaneScanner() {
    SANE_Int version = 0;
    const SANE_Status status = sane_init(&version, nullptr);
    // Remembered because a failed start must not be paired with sane_exit, and because Devices
    // reports it to the user.
    fInitialised = status == SANE_STATUS_GOOD;
    if (!fInitialised)
        qCWarning(lcSane) << "sane_init:" << sane_strstatus(status);
}

TSaneScanner::~TSaneScanner() {
    // The device has to be closed before sane_exit, after which its handle is no longer valid.
    Close();
    if (fInitialised)
        sane_exit();
}

// An empty list has two meanings: with error filled the search failed, with error untouched no
// scanner was found. The error pointer must not be null.
QList<TScannerInfo> TSaneScanner::Devices(QString *error) {
    QList<TScannerInfo> result;
    if (!fInitialised) {
        *error = QStringLiteral("Nie udało się uruchomić obsługi skanerów (SANE).");
        return result;
    }
    const SANE_Device **list = nullptr;
    // SANE_FALSE asks for network scanners as well as those attached to this computer.
    const SANE_Status status = sane_get_devices(&list, SANE_FALSE);
    if (status != SANE_STATUS_GOOD) {
        *error = SaneStatusText(status);
        return result;
    }
    // The array ends with a null pointer and belongs to SANE, which may replace it at the next
    // search; the texts are therefore copied.
    for (; list && *list; ++list) {
        const SANE_Device &device = **list;
        // Trimming covers a missing vendor or model. Vendor "A", model "B" and name "x:1" are
        // shown as "A B (x:1)"; with both missing the name stands alone.
        const QString title =
            (QString::fromUtf8(device.vendor) + QLatin1Char(' ') + QString::fromUtf8(device.model)).trimmed();
        const QString name = QString::fromUtf8(device.name);
        result.append(
            {name, (title.isEmpty() ? name : title + QStringLiteral(" (") + name + QLatin1Char(')'))});
    }
    return result;
}

bool TSaneScanner::Open(const QString &name, QString *error) {
    // The previous device is released first, so a failed opening leaves no device open rather than
    // the old one.
    Close();
    SANE_Handle handle = nullptr;
    const SANE_Status status = sane_open(name.toUtf8().constData(), &handle);
    if (status != SANE_STATUS_GOOD) {
        *error = QStringLiteral("Nie udało się otworzyć skanera %1. %2").arg(name, SaneStatusText(status));
        return false;
    }
    fHandle = handle;
    fDeviceName = name;
    return true;
}

void TSaneScanner::Close() {
    if (fHandle)
        sane_close(Handle(fHandle));
    // Clearing the handle makes a second Close do nothing and makes the option calls and Scan see
    // that no device is open.
    fHandle = nullptr;
    fDeviceName.clear();
}

int TSaneScanner::OptionIndex(const QString &name) const {
    if (!fHandle)
        return -1;
    const QByteArray wanted = name.toUtf8();
    // Option 0 is SANE's own count of options, so the search starts at 1; a null descriptor marks
    // the end. Callers take any result above 0 as found.
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor *d = sane_get_option_descriptor(Handle(fHandle), i);
        if (!d)
            return -1;
        if (d->name && wanted == d->name)
            return i;
    }
}

// Needs an open device. An invalid QVariant means that there is no value to read: the option is
// inactive, a button or a group, or the device refused.
QVariant TSaneScanner::OptionValue(int index) const {
    const SANE_Option_Descriptor *d = sane_get_option_descriptor(Handle(fHandle), index);
    if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || d->size <= 0 || d->type == SANE_TYPE_BUTTON ||
        d->type == SANE_TYPE_GROUP)
        return {};
    // The extra byte keeps a terminating zero behind a string that fills its whole size.
    QByteArray value(d->size + 1, '\0');
    if (sane_control_option(Handle(fHandle), index, SANE_ACTION_GET_VALUE, value.data(), nullptr) !=
        SANE_STATUS_GOOD)
        return {};
    SANE_Word word = 0;
    std::memcpy(&word, value.constData(), sizeof word);
    switch (d->type) {
    case SANE_TYPE_BOOL:
        return bool(word);
    case SANE_TYPE_INT:
        return int(word);
    case SANE_TYPE_FIXED:
        return SANE_UNFIX(word);
    case SANE_TYPE_STRING:
        return QString::fromUtf8(value.constData());
    default:
        return {};
    }
}

QList<TScannerOption> TSaneScanner::Options() const {
    QList<TScannerOption> result;
    if (!fHandle)
        return result;
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor *d = sane_get_option_descriptor(Handle(fHandle), i);
        if (!d)
            break;
        TScannerOption option;
        option.Name = QString::fromUtf8(d->name ? d->name : "");
        option.Title = Translated(d->title);
        option.Description = Translated(d->desc);
        option.Advanced = d->cap & SANE_CAP_ADVANCED;
        option.Unit = UnitText(d->unit);
        // A group is only a heading. It is taken before the filter below, which would drop it for
        // having no name or no settable value.
        if (d->type == SANE_TYPE_GROUP) {
            option.Kind = TScannerOption::Group;
            result.append(option);
            continue;
        }
        // Only what the program can set; a value array (a gamma table) has no plain control.
        const bool array =
            (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) && d->size > int(sizeof(SANE_Word));
        if (!SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap) || array ||
            option.Name.isEmpty())
            continue;
        switch (d->type) {
        case SANE_TYPE_BOOL:
            option.Kind = TScannerOption::Bool;
            break;
        case SANE_TYPE_INT:
            option.Kind = TScannerOption::Int;
            break;
        case SANE_TYPE_FIXED:
            option.Kind = TScannerOption::Fixed;
            break;
        case SANE_TYPE_BUTTON:
            option.Kind = TScannerOption::Button;
            break;
        default:
            option.Kind = TScannerOption::Text;
            break;
        }
        // Choices holds the values as the device knows them, the ones SetOption must send back;
        // ChoiceTitles holds the text to show at the same position.
        if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
            for (const SANE_String_Const *s = d->constraint.string_list; s && *s; ++s) {
                option.Choices.append(QString::fromUtf8(*s));
                option.ChoiceTitles.append(Translated(*s));
            }
        } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
            // The first word is the count of those that follow: {3, 100, 200, 300} gives "100",
            // "200" and "300".
            for (SANE_Int n = 1; n <= d->constraint.word_list[0]; ++n)
                option.Choices.append(QString::number(NumberOf(d->type, d->constraint.word_list[n])));
            option.ChoiceTitles = option.Choices;
        } else if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
            option.HasRange = true;
            option.Min = NumberOf(d->type, d->constraint.range->min);
            option.Max = NumberOf(d->type, d->constraint.range->max);
            // A step of 0 means that the device names no step within the range.
            option.Step = NumberOf(d->type, d->constraint.range->quant);
        }
        option.Value = OptionValue(i);
        result.append(option);
    }
    return result;
}

bool TSaneScanner::SetOption(const QString &name, const QVariant &value, bool *reload, QString *error) {
    *reload = false;
    const int index = OptionIndex(name);
    // With no device open the index is -1, so this check also covers a closed scanner.
    const SANE_Option_Descriptor *d =
        index > 0 ? sane_get_option_descriptor(Handle(fHandle), index) : nullptr;
    if (!d) {
        *error = QStringLiteral("Skaner nie ma opcji „%1”.").arg(name);
        return false;
    }
    // At least one word long, whatever size the option states, because a word is copied in below
    // for everything but strings.
    QByteArray buffer(std::max<int>(d->size, sizeof(SANE_Word)) + 1, '\0');
    SANE_Word word = 0;
    switch (d->type) {
    case SANE_TYPE_BOOL:
        word = value.toBool() ? SANE_TRUE : SANE_FALSE;
        break;
    case SANE_TYPE_INT:
        word = SANE_Word(value.toInt());
        break;
    case SANE_TYPE_FIXED:
        word = SANE_FIX(value.toDouble());
        break;
    case SANE_TYPE_STRING: {
        // Cut to leave room for the terminating zero the buffer already holds: an option of size 4
        // takes at most 3 bytes.
        const QByteArray text = value.toString().toUtf8().left(std::max(0, d->size - 1));
        std::memcpy(buffer.data(), text.constData(), text.size());
        break;
    }
    default:
        break;
    }
    if (d->type != SANE_TYPE_STRING)
        std::memcpy(buffer.data(), &word, sizeof word);
    qCInfo(lcSane) << "set" << name << value;
    SANE_Int info = 0;
    // A button has no value, so setting it with a null pointer is what presses it.
    const SANE_Status status =
        sane_control_option(Handle(fHandle), index, SANE_ACTION_SET_VALUE,
                            d->type == SANE_TYPE_BUTTON ? nullptr : buffer.data(), &info);
    if (status != SANE_STATUS_GOOD) {
        *error = QStringLiteral("Skaner nie przyjął wartości opcji „%1”. %2")
                     .arg(Translated(d->title), SaneStatusText(status));
        return false;
    }
    // An inexact value was rounded by the device: the control must show what it took.
    *reload = info & (SANE_INFO_RELOAD_OPTIONS | SANE_INFO_INEXACT);
    return true;
}

// Judged by the device's own name of the selected source, such as "ADF Duplex" or "Automatic
// Document Feeder". A device without a source option counts as having no feeder selected.
bool TSaneScanner::FeederSelected() const {
    const int index = OptionIndex(QStringLiteral(SANE_NAME_SCAN_SOURCE));
    if (index <= 0)
        return false;
    const QString source = OptionValue(index).toString();
    return source.contains(QLatin1String("ADF"), Qt::CaseInsensitive) ||
           source.contains(QLatin1String("feeder"), Qt::CaseInsensitive);
}

// Tries the common resolution first and then the horizontal one, passing over an option that is
// missing or has no readable value. 0 means unknown.
double TSaneScanner::Resolution() const {
    for (const char *name : {SANE_NAME_SCAN_RESOLUTION, SANE_NAME_SCAN_X_RESOLUTION}) {
        const int index = OptionIndex(QString::fromLatin1(name));
        if (index > 0) {
            const QVariant value = OptionValue(index);
            if (value.isValid())
                return value.toDouble();
        }
    }
    return 0;
}

// Both callbacks run in the thread that called Scan. The result is empty after a stop as well as
// after success, and pages already delivered stay with the caller even when a later one fails.
QString TSaneScanner::Scan(bool batch, const std::function<void(const TScannedPage &)> &pageArrived,
                           const std::function<void(int)> &progress) {
    if (!fHandle)
        return QStringLiteral("Nie wybrano skanera.");
    SANE_Handle handle = Handle(fHandle);
    const double dpi = Resolution();
    QString error;
    std::vector<SANE_Byte> buffer(64 * 1024);
    // In batch mode the loop has no page limit: it ends when the feeder is empty, on a stop or on
    // an error.
    for (int pages = 0; !fCancelled; ++pages) {
        SANE_Status status = sane_start(handle);
        // An empty feeder is a normal end only after at least one page. On the first page the
        // status skips the frame loop and becomes the error text below.
        if (status == SANE_STATUS_NO_DOCS && pages > 0)
            break; // the feeder ran empty
        TScannedPage page{QImage(), dpi};
        // One page: frames until the last one (three for a three-pass colour device).
        while (status == SANE_STATUS_GOOD) {
            SANE_Parameters p;
            // Asked after sane_start, since only then are the figures those of the frame being
            // delivered, and asked again for each frame.
            status = sane_get_parameters(handle, &p);
            if (status != SANE_STATUS_GOOD)
                break;
            // Multiplied in 64 bits, as a large page can exceed an int. 0 stands for an unknown
            // height, for which progress reports -1.
            const qint64 expected = p.lines > 0 ? qint64(p.lines) * p.bytes_per_line : 0;
            QByteArray data;
            data.reserve(expected);
            // Neither a percentage nor the -1 of an unknown size, so the first block of a frame is
            // always reported.
            int shown = -2;
            for (;;) {
                SANE_Int length = 0;
                status = sane_read(handle, buffer.data(), SANE_Int(buffer.size()), &length);
                if (status != SANE_STATUS_GOOD)
                    break;
                data.append(reinterpret_cast<const char *>(buffer.data()), length);
                // With 8699840 bytes expected, 4349920 received give 50. The share starts again
                // from 0 with each frame, so a three-pass page runs through it three times.
                const int share =
                    expected > 0 ? int(std::min<qint64>(100, data.size() * 100 / expected)) : -1;
                if (share != shown)
                    progress(shown = share);
            }
            // A stop may end the reading as if the frame were complete: what came is not a page.
            if (status != SANE_STATUS_EOF || fCancelled)
                break;
            if (!AddFrame(page.Image, p, data)) {
                qCWarning(lcSane) << "frame not understood: format" << p.format << "depth" << p.depth
                                  << "size" << p.pixels_per_line << "x" << p.lines;
                // Replaces the end-of-data status, which would otherwise pass as success after the
                // loop. The text set next is more exact and is kept there.
                status = SANE_STATUS_INVAL;
                error = QStringLiteral("Skaner przysłał obraz w nieobsługiwanym formacie.");
                break;
            }
            if (p.last_frame) {
                pageArrived(page);
                break;
            }
            // Starts the next frame of the same page, not a new page. If it fails, the loop ends
            // and the unfinished page is not delivered.
            status = sane_start(handle);
        }
        // Checked before the errors, so that a stop is never shown to the user as a failure.
        if (status == SANE_STATUS_CANCELLED || fCancelled)
            break;
        if (status != SANE_STATUS_EOF && status != SANE_STATUS_GOOD) {
            if (error.isEmpty())
                error = SaneStatusText(status);
            break;
        }
        if (!batch)
            break;
    }
    // Reached by every way out of the loop: SANE needs it after the last page too, to end the
    // acquisition and leave the device ready for new settings.
    sane_cancel(handle);
    return error;
}

void TSaneScanner::Cancel() {
    // Set before sane_cancel, so that when a blocked read in Scan returns, the flag already tells
    // it to drop the page. Cancel does not wait; Scan returns in its own time.
    fCancelled = true;
    if (fHandle)
        sane_cancel(Handle(fHandle));
}
