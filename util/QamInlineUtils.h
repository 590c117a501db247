// Free functions shared by the windows and the data layer: number and money text corrections used
// when SQL is built, splitting of delimited text, date-times and Unix seconds, hexadecimal byte
// encoding, small HTML conversions, colours, Polish plural forms and the folder queries of start-up.
// All are stateless; the settings readers of the same family live in util/QamSettings.h.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// Money values are kept with this many decimals (the process's money format).
inline constexpr int QamMoneyDecimals = 2;

// Every occurrence of oldPattern replaced, case-sensitive, left to right; inserted text is not
// searched again. An empty oldPattern leaves the text unchanged.
QString ReplaceString(const QString &S, const QString &OldPattern, const QString &NewPattern);

// Clears t and adds the pieces of S between occurrences of SP (SP may be several characters).
// Empty pieces are added only when PusteDodac is set; the rest after the last separator only
// when it is not empty.
void QamRozbij(QStringList &t, const QString &S, const QString &SP, bool PusteDodac);

// Nudges a value whose digit after the last money decimal is 5 or more up by 1/10^(d+1), so that
// the caller's rounding to d decimals rounds half up. Dokladnosc is not used.
double RoundCorrect(int Dokladnosc, double t);
// Money text to number, rounded half up to Dokladnosc decimals (0 = the money decimals);
// blanks are removed, "." is the decimal separator; anything unreadable gives 0.
double KorektaS2C(const QString &text, int Dokladnosc = 0);
// Money text normalised: KorektaS2C(text, 0) written with the money decimals, thousands grouped
// by a blank, decimal point "." ("1 234.50").
QString KorektaS2P(const QString &text);
// Decimal text for SQL: "%.5f" of the value; "" and "NULL" give "0.00000", unreadable text "0.00".
QString KorektaDS2S(const QString &S);
// Integer text for SQL: blanks removed; "", "NULL" and anything not a whole number give "0".
QString KorektaIS2S(const QString &S);

// Seconds since 1970-01-01 of the date-time's wall-clock fields, counted as if they were UTC (the
// time zone is not looked at): 2013-01-01 12:00:00 gives 1357041600 everywhere. Rounded to the
// nearest second; an invalid date-time gives 0.
qint32 DateTimeToUnix(const QDateTime &value);
// The local date-time whose wall-clock fields are those of the Unix time read as UTC. A wall-clock
// time that the local zone skips (the hour lost to summer time) moves forward by that hour.
QDateTime UnixToDateTime(qint32 seconds);
// Start and end of the date-time's day: "yyyy-MM-dd 00:00:00" and "yyyy-MM-dd 23:59:59".
QString DateStartDay(const QDateTime &value);
QString DateEndDay(const QDateTime &value);
// A date-time text read with the process formats: "yyyy-mm-dd", optionally followed by a blank and
// "hh:nn" or "hh:nn:ss" (one-digit fields and milliseconds allowed), or a time alone (on 1899-12-30).
// False, and result untouched, when the text is not such a date-time.
bool QamStrToDateTime(const QString &text, QDateTime &result);
// The same reading into a date and a time (no time zone involved, so it is cheap).
bool QamReadDateTime(const QString &text, QDate &date, QTime &time);
// A date-time written with the process formats: "yyyy-mm-dd hh:nn:ss", the time left out at midnight.
QString QamDateTimeToStr(const QDateTime &value);
// The Unix time in a text ("1357041600", blanks allowed) as QamDateTimeToStr writes it; empty when the
// text is not a whole number.
QString QamUnixTextToStr(const QString &seconds);
// A number in general format: at most 15 significant digits, "." as decimal separator, no trailing
// zeros (1.0 gives "1", one half "0.5"); scientific notation only for very large or small values.
QString QamFloatToStr(double value);
// A file time (UTC) as local time.
QDateTime FileTime2DateTime(const QDateTime &fileTimeUtc);

// Each byte as two upper-case hexadecimal digits ("AB" gives "4142").
QByteArray QamZakodujDane(const QByteArray &data);
// Every two hexadecimal digits (either case) become one byte. The input is not validated: a
// character that is not a digit counts as 0 and an odd last character is ignored.
QByteArray QamDekodujDane(const QByteArray &hex);
// The byte of two hexadecimal digits (the first two characters of twoDigits).
quint8 HexToStr(const QByteArray &twoDigits);
// "%binary%" followed by the bytes as upper-case hexadecimal digits.
QString S2B(const QByteArray &data);

// The system version code the program compares against (52 = the oldest system it treats as
// modern, above 55 = elevation is asked for when a program is started as administrator). This
// platform always answers 100, the code of the current desktop systems.
qint32 DetectWindows();

// Trimmed, then "_ " becomes "&nbsp;", "[[" becomes "<" and "]]" becomes ">".
QString DecodePseudoHTML(const QString &text);
// Every CR LF, then every LF, then every CR becomes "<BR />".
QString NL2BR(const QString &text);
// The system's HTML as Qt's rich text renders it: a font SIZE is a point size (Qt reads it as an HTML
// size step), and a "/" between two letters ("i/lub") does not end a line. With backgrounds (colour
// values as below, all light or all dark), every font COLOR is made readable (QamReadableColor) on each.
QString QamRichText(const QString &html, const QList<qint32> &backgrounds = {});
// Every "&lt;" and "&gt;" (any case) turned back into "<" and ">".
QString cLTGT(const QString &text);
// cLTGT, then everything from the first "<" on removed, trimmed: "Jan <jan@x.pl>" gives "Jan".
QString trimEmail(const QString &text);
// 1-based position of the first occurrence of a in S outside single- or double-quoted runs; 0 when
// there is none.
qint32 MPos(const QString &a, const QString &S);

// Colours are 32-bit values with red in bits 0-7, green 8-15 and blue 16-23; negative values are
// system colours.
// "#rrggbb" in lower-case hexadecimal digits; the top byte is ignored.
QString IntToRGBColor(qint32 color);
// Brightness: (red + green + blue) / 3 rounded.
qint32 ColorToDiv(qint32 color);
// Each of red, green and blue moved by Skok and clamped to 0..255, the top byte cleared; a
// negative (system) colour is returned unchanged.
qint32 ZmianaKoloru(qint32 Kolor, qint32 Skok);

// WCAG contrast ratio of two colours (1 to 21), from their relative luminance.
double QamContrastRatio(qint32 color1, qint32 color2);
// The colour, with its hue kept, darkened (on a light background) or lightened (on a dark one) just
// enough to reach a contrast of QamReadableContrast against the background; unchanged when it does.
inline constexpr double QamReadableContrast = 4.5;
qint32 QamReadableColor(qint32 color, qint32 background);
// The same on each of several backgrounds in turn (all light or all dark).
qint32 QamReadableColor(qint32 color, const QList<qint32> &backgrounds);

// The Polish plural form for the number l: MSL(days, "dzień", "dni", "dni").
QString MSL(qint64 l, const QString &form1, const QString &form2_4, const QString &form5);
// "1" or "0".
QString MBoolToStr(bool value);

// The user's data folder (the per-user counterpart of the common application-data folder), without
// trailing separator. Raises EQamError "Could not determine My Documents path" when the system
// names none.
QString GetAppData();
// The temporary folder with trailing separator; empty when the system names none.
QString GetTempDir();

// The value of the first line "name=value" of L whose name (the line trimmed, up to its first "=")
// equals N ignoring case, with every "#13#10" (any case) turned back into CR LF; w when none does.
// Reads the columns of a row document that have no control on a window.
QString GetValueFromFile(const QStringList &L, const QString &N, const QString &w);
// The field checks of the editors. a is a check name ("#NIP#", "#ISBN#", "#IBAN#", "#REGON#",
// "#PESEL#", "#EMAIL#", any case) or, for anything else, itself a regular expression (as written)
// that must match somewhere in S. The number checks pass an empty text; the e-mail check does not.
bool RegEXPAutp(const QString &a, const QString &S);
