// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include "zelmo_app/storage/storage_csv.h"

#include <csignal>
#if defined(Q_OS_UNIX)
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/storage/csv_format_p.h"
#include "zelmo_app/storage/paths.h"

#include "csv_reference.h"
#include "temp_home.h"
#include "test_files.h"
#include "warning_log.h"

using namespace zelmo;

namespace {

// Tests the CSV history from single rows up to whole files: formatting and parsing, reading
// records, appending, taking over a legacy history, failing writes and totals per day. Every test
// starts with a new TempHome made by init(), and history_path() names a file inside it. describe()
// flattens records and days to strings that a table row can spell out, and file_error_path()
// reduces a failure to the path it names. The reader is also compared with a second one,
// csv_reference, on the same bytes.
const QByteArray HEADER = "日期,集中精力,短暂休息,长休息,开始时间,结束时间\r\n";

// Tests compare the whole warning log with this text repeated once per skipped row, so both the
// wording and the number of warnings count.
const QString SKIPPED = QStringLiteral("zelmo_app.storage_csv: skipping unparsable CSV row");

// A record as its six cells joined by '|', absent minutes as empty cells.
QStringList describe(const QList<SessionRecord> &records)
{
    QStringList lines;
    for (const SessionRecord &record : records)
        lines << record.cells().join(u'|');
    return lines;
}

QStringList describe(const QList<DailyStats> &days)
{
    QStringList lines;
    for (const DailyStats &day : days) {
        QString line = QStringLiteral("%1 %2 %3").arg(day.date()).arg(day.focus_count()).arg(day.focus_minutes());
        // Break minutes are added only when there are some, which keeps focus-only days short:
        // "2024-05-01 1 25" against "2024-05-02 0 0 breaks 5 0".
        if (day.short_break_minutes() != 0 || day.long_break_minutes() != 0)
            line += QStringLiteral(" breaks %1 %2").arg(day.short_break_minutes()).arg(day.long_break_minutes());
        lines << line;
    }
    return lines;
}

// Rows of every kind the reader treats apart: long and short, quoted, with line
// breaks inside and between, multi-byte text, blank lines, bad and dropped rows.
QByteArray mixed_rows(bool ascending)
{
    QByteArray out = HEADER;
    for (int i = 0; i < 40; ++i) {
        // Ascending, three rows in a row share a day: i = 0, 1, 2 give n = 0. Shuffled, i * 17 %
        // 40 visits each of 0 to 39 once, because 17 and 40 share no factor, so the same days
        // occur as often but out of order: i = 1 gives 17 / 3 = 5.
        const int n = ascending ? i / 3 : (i * 17) % 40 / 3;
        // The start differs only in its day, so rows of one day tie and their order in the result
        // must come from the file. n = 0 gives "2024-05-01 09:00:00".
        const QByteArray start = QStringLiteral("2024-05-%1 09:00:00").arg(n + 1, 2, 10, QLatin1Char('0')).toUtf8();
        const QByteArray day = start.left(10);
        // Forty rows over ten cases put every kind into the file four times, on different days.
        switch (i % 10) {
        case 0:
            out += day + ",25,,," + start + ",2024-05-01 09:25:00\r\n";
            break;
        case 1:
            out += day + ",,5,," + start + ",\xe7\xbb\x93\xe6\x9d\x9f \xf0\x9f\x8d\x85\n";
            break;
        case 2:
            // A quoted cell with blanks around its number, one with doubled quotes and a line
            // break inside, and a lone CR as the row's end.
            out += "\"" + day + "\",\" 15 \",,," + start + ",\"a \"\"b\"\"\r\nc\"\r";
            break;
        case 3:
            out += day + ",,,15," + start + "," + QByteArray(90, 'x') + "\r\n\r\n";
            break;
        case 4:
            // Minutes that are no number: these four rows alone satisfy the check for more than
            // two skipped rows.
            out += day + ",abc,,," + start + ",e\r\n";
            break;
        case 5:
            // The start is empty, so the row is dropped without a warning.
            out += day + ",25,,,,e\r\n";
            break;
        case 6:
            // Zero minutes still make a record, and the cells past the header's six are ignored.
            out += day + ",0,,," + start + ",e,extra,cells,\"x\"\"y\"\r\n";
            break;
        case 7:
            // Stops after two cells, so there is no start or end to make a record from.
            out += day + ",+7\r\n";
            break;
        case 8:
            // Text after a closing quote joins the cell, so the end reads as "etail,"-free text up
            // to the next comma; the last cell is one more than the header has.
            out += day + ",1,2,3," + start + ",\"e\"tail,\xe6\x97\xa5\r\n";
            break;
        default:
            out += day + ",25,,," + start + ",2024-05-01 09:25:00\r\n";
            break;
        }
    }
    // The last row ends with the text itself, so the reader must hand it over without seeing a
    // line break.
    return out + "2024-06-01,25,,,2024-06-01 09:00:00,no line break";
}

SessionRecord focus(const QString &date, int minutes, const QString &start, const QString &end)
{
    // The two {} leave the break minutes absent, which is written as an empty cell; zero would be
    // written as 0.
    return SessionRecord(date, minutes, {}, {}, start, end);
}

// The path a FileError names, or "<no error>".
template <typename F>
QString file_error_path(F &&call)
{
    // Only a FileError is turned into a path. An exception of another type leaves this function
    // and fails the test.
    try {
        call();
    } catch (const FileError &error) {
        return error.path();
    }
    return QStringLiteral("<no error>");
}

} // namespace

#if defined(Q_OS_UNIX)
namespace {
// Lowers the size limit of files this process writes, as a full disk would.
class FileSizeLimit
{
public:
    // The limit holds for the whole process and for the size a file may reach, not for the bytes
    // added, so keep its scope short.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &_saved);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, the
        // write fails with an error instead, as the code under test needs to see.
        _old_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = _saved;
        // Only the soft limit is lowered. The hard one stays, so the destructor may raise the
        // limit again without privileges.
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    // Also runs when a failed QCOMPARE returns early from the test. The limit goes up before the
    // handler comes back, so no write in between can end the process.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _old_handler);
    }

private:
    struct rlimit _saved
    {
    };
    void (*_old_handler)(int) = nullptr;
};
} // namespace
#endif

class TestStorageCsv : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void format_row_data();
    void format_row();
    void parse_rows_data();
    void parse_rows();

    void first_append_writes_header_and_row();
    void default_path_is_the_data_directory();
    void read_all_data();
    void read_all();
    void reading_agrees_with_reference_reading_data();
    void reading_agrees_with_reference_reading();
    void read_all_of_missing_file_creates_nothing();
    void read_all_rejects_text_that_is_not_utf8_data();
    void read_all_rejects_text_that_is_not_utf8();
    void read_all_fails_on_unreadable_file();
    void empty_file_gets_no_header();
    void a_fifo_is_refused_not_waited_on();
    void history_rows_data();
    void history_rows();
    void append_ends_an_unterminated_last_row_data();
    void append_ends_an_unterminated_last_row();
    void append_fails_when_directory_cannot_be_made();
    void append_fails_when_file_cannot_be_opened();

    void legacy_history_taken_over_on_first_append();
    void failed_takeover_warns_and_starts_afresh();
    void full_disk_leaves_no_cut_off_file();
    void full_disk_leaves_no_part_of_a_row_data();
    void full_disk_leaves_no_part_of_a_row();

    void aggregate_daily_data();
    void aggregate_daily();
    void aggregate_daily_reads_the_file_and_dates_by_start();

private:
    // Two directory levels down, so that a first append has to make directories as well as the
    // file.
    QString history_path() const { return _dir->filePath(QStringLiteral("data/sub/history.csv")); }
    QString legacy_dir() const { return _dir->legacy_data_dir(); }

    // Optional so that init() can build a new home for each test. It is empty outside init() to
    // cleanup(), and the path helpers dereference it unchecked.
    std::optional<TempHome> _dir;
};

void TestStorageCsv::init()
{
    _dir.emplace();
}

void TestStorageCsv::cleanup()
{
    // QTest calls this after a failed test as well, so the next one doesn't inherit its home.
    _dir.reset();
}

void TestStorageCsv::format_row_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("focus row") << QStringList{"2024-05-01", "25", "", "", "2024-05-01 09:00:00", "2024-05-01 09:25:00"}
                               << QByteArray("2024-05-01,25,,,2024-05-01 09:00:00,2024-05-01 09:25:00\r\n");
    QTest::newRow("long break row") << QStringList{"2024-05-02", "", "", "15", "a", "b"}
                                    << QByteArray("2024-05-02,,,15,a,b\r\n");
    // CSV_HEADER must format to exactly the bytes of HEADER, because the other tests build their
    // files from HEADER.
    QTest::newRow("header") << CSV_HEADER << HEADER;
    QTest::newRow("comma") << QStringList{"a,b", "c"} << QByteArray("\"a,b\",c\r\n");
    QTest::newRow("quote doubled") << QStringList{"say \"hi\"", "x"} << QByteArray("\"say \"\"hi\"\"\",x\r\n");
    QTest::newRow("line feed") << QStringList{"a\nb"} << QByteArray("\"a\nb\"\r\n");
    // A lone CR ends a row for the parser, so unquoted it would split this cell in two.
    QTest::newRow("carriage return") << QStringList{"a\rb", ""} << QByteArray("\"a\rb\",\r\n");
    // Blanks, semicolons, tabs and apostrophes don't call for quotes, and leading or trailing
    // blanks are kept.
    QTest::newRow("blanks and other marks unquoted")
        << QStringList{" a ", "x;y\t", "'q'"} << QByteArray(" a ,x;y\t,'q'\r\n");
    // Three empty cells leave two commas. This stays distinct from a blank line, which parses as a
    // row without cells.
    QTest::newRow("all empty") << QStringList{"", "", ""} << QByteArray(",,\r\n");
}

void TestStorageCsv::format_row()
{
    QFETCH(QStringList, cells);
    QFETCH(QByteArray, bytes);
    QCOMPARE(csv_format::format_row(cells), bytes);
    // The way back must give the same cells, so whatever the formatter leaves unquoted has to mean
    // the same to the parser.
    QCOMPARE(csv_format::parse_rows(QString::fromUtf8(bytes)), QList<QStringList>{cells});
}

void TestStorageCsv::parse_rows_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QStringList>>("rows");

    using Rows = QList<QStringList>;
    QTest::newRow("empty") << "" << Rows{};
    QTest::newRow("line endings") << "a,b\r\nc\nd\re" << Rows{{"a", "b"}, {"c"}, {"d"}, {"e"}};
    QTest::newRow("blank lines are rows without cells") << "a\r\n\r\n\nb\r\n" << Rows{{"a"}, {}, {}, {"b"}};
    // CR LF is one line break, but in the opposite order each character ends a row, which leaves a
    // blank row between a and b.
    QTest::newRow("LF CR is two breaks") << "a\n\rb" << Rows{{"a"}, {}, {"b"}};
    // A comma opens another cell even when nothing follows: "a," has two cells, and so has a lone
    // comma.
    QTest::newRow("trailing comma") << "a,\r\n," << Rows{{"a", ""}, {"", ""}};
    QTest::newRow("quoted comma and quotes") << "\"a,b\",\"c\"\"d\"\"\",\"\"" << Rows{{"a,b", "c\"d\"", ""}};
    QTest::newRow("quoted line breaks") << "\"x\r\ny\",\"1\n2\"\r\nz" << Rows{{"x\r\ny", "1\n2"}, {"z"}};
    // A quote opens quoting only as the first character of a cell. Here the comma still separates,
    // and both quotes stay in the text.
    QTest::newRow("quote inside a bare cell is text") << "ab\"c,d\"" << Rows{{"ab\"c", "d\""}};
    // Quoting ends at the second quote. What follows up to the comma is taken as it stands,
    // further quotes included, giving abc"d".
    QTest::newRow("text after closing quote") << "\"ab\"c\"d\",e" << Rows{{"abc\"d\"", "e"}};
    QTest::newRow("doubled quote then text") << "\"a\"\"b\"c,d" << Rows{{"a\"bc", "d"}};
    // Without a closing quote, commas and line breaks are plain text to the end, so one stray
    // quote can swallow all later rows.
    QTest::newRow("unclosed quote runs to the end") << "a,\"b\r\nc," << Rows{{"a", "b\r\nc,"}};
    QTest::newRow("closing quote at the end") << "\"a\"\"\"" << Rows{{"a\""}};
    // A pair of quotes makes a row with one empty cell, unlike a blank line, which has none.
    QTest::newRow("blank is a cell, not a blank line") << " \r\n\"\"" << Rows{{" "}, {""}};
}

void TestStorageCsv::parse_rows()
{
    QFETCH(QString, text);
    QFETCH(QList<QStringList>, rows);
    QCOMPARE(csv_format::parse_rows(text), rows);
    // The tests and the fuzzer hold the reader against this one.
    QCOMPARE(csv_reference::rows(text), rows);
}

void TestStorageCsv::first_append_writes_header_and_row()
{
    const CsvStorage storage(history_path());
    QCOMPARE(storage.path(), history_path());
    storage.append(focus("2024-05-01", 25, "2024-05-01 09:00:00", "2024-05-01 09:25:00"));
    QCOMPARE(read_file(history_path()), HEADER + "2024-05-01,25,,,2024-05-01 09:00:00,2024-05-01 09:25:00\r\n");

    // Later appends add rows only; the header isn't repeated.
    storage.append(SessionRecord("2024-05-01", {}, {}, 15, "2024-05-01 09:25:00", "2024-05-01 09:40:00"));
    storage.append(SessionRecord("2024-05-01", {}, {}, {}, "with \"quote\"", "a,b"));
    QCOMPARE(read_file(history_path()), HEADER
                                            + "2024-05-01,25,,,2024-05-01 09:00:00,2024-05-01 09:25:00\r\n"
                                              "2024-05-01,,,15,2024-05-01 09:25:00,2024-05-01 09:40:00\r\n"
                                              "2024-05-01,,,,\"with \"\"quote\"\"\",\"a,b\"\r\n");
    // Newest start first, compared as text: "with" sorts above the dates because w comes after 2.
    QCOMPARE(describe(storage.read_all()),
             (QStringList{"2024-05-01||||with \"quote\"|a,b", "2024-05-01|||15|2024-05-01 09:25:00|2024-05-01 09:40:00",
                          "2024-05-01|25|||2024-05-01 09:00:00|2024-05-01 09:25:00"}));
}

void TestStorageCsv::default_path_is_the_data_directory()
{
    QCOMPARE(CsvStorage().path(), paths::default_history_path());
}

void TestStorageCsv::read_all_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<int>("warnings");

    QTest::newRow("empty file") << QByteArray() << QStringList{} << 0;
    QTest::newRow("header only") << HEADER << QStringList{} << 0;
    // The order follows the start time and not the place in the file: the row in the middle comes
    // out first.
    QTest::newRow("newest start first")
        << HEADER
               + "2024-05-01,25,,,2024-05-01 09:00:00,a\r\n"
                 "2024-05-02,25,,,2024-05-02 08:00:00,b\r\n"
                 "2024-05-01,25,,,2024-05-01 10:00:00,c\r\n"
        << QStringList{"2024-05-02|25|||2024-05-02 08:00:00|b", "2024-05-01|25|||2024-05-01 10:00:00|c",
                       "2024-05-01|25|||2024-05-01 09:00:00|a"}
        << 0;
    // Files in append order and shuffled ones alike keep ties in file order.
    QTest::newRow("ties keep file order, ascending file")
        << HEADER + "d,1,,,t1,a\r\nd,2,,,t2,b\r\nd,3,,,t2,c\r\nd,4,,,t2,d\r\nd,5,,,t3,e\r\n"
        << QStringList{"d|5|||t3|e", "d|2|||t2|b", "d|3|||t2|c", "d|4|||t2|d", "d|1|||t1|a"} << 0;
    // t3 comes first, then both t2 rows, then both t1 rows, each pair in file order. Sorting
    // ascending and reversing the result would turn the pairs around.
    QTest::newRow("ties keep file order, shuffled file")
        << HEADER + "d,1,,,t2,a\r\nd,2,,,t1,b\r\nd,3,,,t2,c\r\nd,4,,,t3,d\r\nd,5,,,t1,e\r\n"
        << QStringList{"d|4|||t3|d", "d|1|||t2|a", "d|3|||t2|c", "d|2|||t1|b", "d|5|||t1|e"} << 0;
    // Start times are compared as text, whatever their form.
    QTest::newRow("text order of odd times")
        << HEADER
               + "d,,,,2024-05-01 10:00:00,a\r\nd,,,,2024-05-01 9:00:00,b\r\n"
                 "d,,,,2024-05-01 10:00:00x,c\r\nd,,,,2024-05-01 11:00:00,d\r\nd,,,,\xf0\x9f\x8d\x85,e\r\n"
                 "d,,,,\xef\xbd\x9e,f\r\n"
        << QStringList{"d||||\U0001F345|e",           "d||||\uFF5E|f",
                       "d||||2024-05-01 9:00:00|b",   "d||||2024-05-01 11:00:00|d",
                       "d||||2024-05-01 10:00:00x|c", "d||||2024-05-01 10:00:00|a"}
        << 0;
    // 25.5, abc, x and 99999999999, which exceeds an int, are skipped with a warning each. Zero is
    // a valid number, so one of the five rows remains.
    QTest::newRow("non-integer minutes skipped with a warning each")
        << HEADER
               + "2024-05-01,25.5,,,s1,e1\r\n2024-05-01,abc,,,s2,e2\r\n2024-05-01,0,,,s3,e3\r\n"
                 "2024-05-01,,x,,s4,e4\r\n2024-05-01,,,99999999999,s5,e5\r\n"
        << QStringList{"2024-05-01|0|||s3|e3"} << 4;
    // Conversion comes first: a bad minute cell warns even where the row would drop anyway.
    QTest::newRow("empty date, start or end dropped silently")
        << HEADER
               + "2024-05-01,25,,,,e1\r\n,25,,,s2,e2\r\n2024-05-01,25,,,s3,  \r\n"
                 "2024-05-01,25,,,s4\r\n,abc,,,,\r\n2024-05-01,25,,,s6,e6\r\n"
        << QStringList{"2024-05-01|25|||s6|e6"} << 1;
    // The mark sticks to the first header name, which then isn't 日期. Without a date column the row
    // drops silently.
    QTest::newRow("byte-order mark hides the date column") << "\xef\xbb\xbf" + HEADER + "2024-05-01,25,,,s1,e1\r\n"
                                                           << QStringList{} << 0;
    // Trimming applies inside quotes too: " s1 " becomes s1.
    QTest::newRow("blank lines skipped, trimmed cells") << HEADER + "\r\n\r\n 2024-05-01 , 25 ,,,\" s1 \",e1\r\n\n"
                                                        << QStringList{"2024-05-01|25|||s1|e1"} << 0;
    // The second row has no end and the third neither start nor end. Missing cells count as empty
    // ones, so both drop without a warning.
    QTest::newRow("extra cells ignored, short rows missing")
        << HEADER + "2024-05-01,25,,,s1,e1,more,and more\r\n2024-05-01,25,,,s2\r\n2024-05-02,5\r\n"
        << QStringList{"2024-05-01|25|||s1|e1"} << 0;
    // Cells are found through the header's names: the date is taken from the fourth cell and the
    // long break from the fifth, while the unknown column is passed over.
    QTest::newRow("columns matched by header, not place")
        << QByteArray("结束时间,开始时间,other,日期,长休息\r\ne1,s1,x,2024-05-01,15\r\n")
        << QStringList{"2024-05-01|||15|s1|e1"} << 0;
    // The later of two same-named columns counts, and is missing when the row stops before it.
    QTest::newRow("repeated column name")
        << QByteArray("日期,集中精力,开始时间,结束时间,集中精力\r\nd,abc,s1,e1,5\r\nd,7,s2,e2\r\n")
        << QStringList{"d||||s2|e2", "d|5|||s1|e1"} << 0;
    QTest::newRow("quoted cells with breaks and quotes")
        << HEADER + "\"2024-05-01\",\"25\",,,\"s\r\n1\",\"say \"\"hi\"\"\"\r\n"
        << QStringList{"2024-05-01|25|||s\r\n1|say \"hi\""} << 0;
    // The first row is the header even when blank. It names no columns, so the real header and the
    // row below it both yield nothing.
    QTest::newRow("leading blank line is an empty header") << "\r\n" + HEADER + "2024-05-01,25,,,s1,e1\r\n"
                                                           << QStringList{} << 0;
    QTest::newRow("last row without line break")
        << HEADER + "2024-05-01,25,,,s1,e1" << QStringList{"2024-05-01|25|||s1|e1"} << 0;
    // The line break is the text's last character, for a reading past it to show.
    QTest::newRow("64 characters to the end") << "a,b\r\n" + QByteArray(63, 'x') + "\r" << QStringList{} << 0;
    // More rows than line feeds.
    QTest::newRow("CR line endings")
        << QByteArray("日期,集中精力,短暂休息,长休息,开始时间,结束时间\r2024-05-01,25,,,s1,e1\r"
                      "2024-05-01,25,,,s2,e2\r2024-05-01,25,,,s3,e3\r")
        << QStringList{"2024-05-01|25|||s3|e3", "2024-05-01|25|||s2|e2", "2024-05-01|25|||s1|e1"} << 0;
}

void TestStorageCsv::read_all()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, records);
    QFETCH(int, warnings);
    write_file(history_path(), file);
    const CsvStorage storage(history_path());
    // Set up before the read so that its warnings land here.
    WarningLog log;
    const QList<SessionRecord> read = storage.read_all();
    QCOMPARE(describe(read), records);
    // Compares the complete log, so a warning of any other kind fails the row too.
    QCOMPARE(log.take(), QStringList(warnings, SKIPPED));
}

void TestStorageCsv::reading_agrees_with_reference_reading_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("ascending with ties") << mixed_rows(true);
    QTest::newRow("shuffled") << mixed_rows(false);
}

void TestStorageCsv::reading_agrees_with_reference_reading()
{
    QFETCH(QByteArray, file);
    int skipped = 0;
    const std::optional<QList<SessionRecord>> reference = csv_reference::records(file, &skipped);
    QVERIFY(reference.has_value());
    const QStringList expected = describe(*reference);
    // Guards against an empty comparison: if the reference read next to nothing, two wrong readers
    // could agree.
    QVERIFY(expected.size() > 10);
    QVERIFY(skipped > 2);
    // Rows are compared before records, so a failure shows whether the splitting into cells or the
    // making of records differs.
    QCOMPARE(csv_format::parse_rows(QString::fromUtf8(file)), csv_reference::rows(QString::fromUtf8(file)));
    WarningLog log;
    const std::optional<QList<SessionRecord>> records = storage_csv::parse_records(file);
    QVERIFY(records.has_value());
    QCOMPARE(describe(*records), expected);
    QCOMPARE(log.take(), QStringList(skipped, SKIPPED));
}

void TestStorageCsv::read_all_of_missing_file_creates_nothing()
{
    const CsvStorage storage(history_path());
    WarningLog log;
    // A missing file is an empty history, not an error.
    QCOMPARE(storage.read_all(), QList<SessionRecord>{});
    QCOMPARE(storage.aggregate_daily(), QList<DailyStats>{});
    // Not even the parent directory may appear: making it is left to the appending side.
    QVERIFY(!QFileInfo::exists(QFileInfo(history_path()).absolutePath()));
    QCOMPARE(log.take(), QStringList{});
}

void TestStorageCsv::read_all_rejects_text_that_is_not_utf8_data()
{
    QTest::addColumn<QByteArray>("tail");
    // The byte \xe9 opens a three-byte sequence in UTF-8, but a comma follows.
    QTest::newRow("Latin-1 byte") << QByteArray("2024-05-01,25,,,caf\xe9,e\r\n");
    // The file ends after two bytes of a three-byte character, as a write cut short would leave
    // it.
    QTest::newRow("sequence cut at the end") << QByteArray("2024-05-01,25,,,s,\xe6\x97");
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf\r\n");
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80\r\n");
}

void TestStorageCsv::read_all_rejects_text_that_is_not_utf8()
{
    QFETCH(QByteArray, tail);
    // A good row comes before the bad bytes, so the test shows that the file is rejected as a
    // whole and the rows read so far aren't returned.
    write_file(history_path(), HEADER + "2024-05-01,25,,,s1,e1\r\n" + tail);
    const CsvStorage storage(history_path());
    QCOMPARE(file_error_path([&] { storage.read_all(); }), history_path());
    QCOMPARE(file_error_path([&] { storage.aggregate_daily(); }), history_path());
}

void TestStorageCsv::read_all_fails_on_unreadable_file()
{
    // Makes a directory under the file's own name: the path exists, but can't be read as a file.
    QVERIFY(QDir().mkpath(history_path()));
    const CsvStorage storage(history_path());
    QCOMPARE(file_error_path([&] { storage.read_all(); }), history_path());
}

// A fifo a peer synced in at the name: neither reading nor appending waits
// for a writer that never comes.
void TestStorageCsv::a_fifo_is_refused_not_waited_on()
{
#if defined(Q_OS_UNIX)
    // mkfifo makes only the last part of the path, so its parent must exist first.
    QVERIFY(QDir().mkpath(QFileInfo(history_path()).absolutePath()));
    QCOMPARE(::mkfifo(QFile::encodeName(history_path()).constData(), 0600), 0);
    const CsvStorage storage(history_path());
    // Opening a fifo for reading normally blocks until a writer opens it, so a regression here
    // shows as a hanging test.
    QCOMPARE(file_error_path([&] { storage.read_all(); }), history_path());
    QCOMPARE(file_error_path([&] { storage.append(focus("2024-05-01", 25, "s1", "e1")); }), history_path());
    // The fifo must still be there: refusing it doesn't mean replacing it with a regular file.
    QVERIFY(QFileInfo(history_path()).exists() && !QFileInfo(history_path()).isFile());
#else
    QSKIP("no fifos in the file system here");
#endif
}

void TestStorageCsv::history_rows_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<bool>("history_row");

    // Both times are valid, so a rejected row fails because of the one cell in which it departs
    // from a good row.
    const QString s = QStringLiteral("2024-05-01 09:00:00");
    const QString e = QStringLiteral("2024-05-01 09:25:00");
    QTest::newRow("a focus") << QStringList{"2024-05-01", "25", "", "", s, e} << true;
    QTest::newRow("a long break") << QStringList{"2024-05-01", "", "", "15", s, e} << true;
    QTest::newRow("the first year") << QStringList{"1970-01-01", "1", "", "", "1970-01-01 00:00:00", e} << true;
    // With the row for 2201-01-01 below, this fixes the upper bound: the year 2200 is accepted up
    // to its last second.
    QTest::newRow("the last year") << QStringList{"2200-12-31", "", "5", "", "2200-12-31 23:59:59", e} << true;
    QTest::newRow("a leap day") << QStringList{"2024-02-29", "25", "", "", s, e} << true;
    // 2147483647 is the largest 32-bit int; one more wouldn't fit.
    QTest::newRow("the most minutes") << QStringList{"2024-05-01", "2147483647", "", "", s, e} << true;
    QTest::newRow("a year too late") << QStringList{"2201-01-01", "25", "", "", s, e} << false;
    QTest::newRow("no leap day") << QStringList{"2023-02-29", "25", "", "", s, e} << false;
    // Refused although it reads as 25: the minutes must be spelled in one way only.
    QTest::newRow("a leading zero") << QStringList{"2024-05-01", "025", "", "", s, e} << false;
    QTest::newRow("a sign") << QStringList{"2024-05-01", "+25", "", "", s, e} << false;
    QTest::newRow("a space") << QStringList{"2024-05-01 ", "25", "", "", s, e} << false;
    QTest::newRow("a second too many") << QStringList{"2024-05-01", "25", "", "", "2024-05-01 09:00:60", e} << false;
    // Full-width digits count as digits for QChar::isDigit(), so the check has to compare with 0
    // to 9.
    QTest::newRow("digits of another script") << QStringList{"２０２４-05-01", "25", "", "", s, e} << false;
    // The end must be a timestamp, which keeps out text that a spreadsheet would evaluate.
    QTest::newRow("a formula") << QStringList{"2024-05-01", "25", "", "", s, "=1+1"} << false;
    // A missing sixth cell isn't taken for an empty one.
    QTest::newRow("five cells") << QStringList{"2024-05-01", "25", "", "", s} << false;
}

void TestStorageCsv::history_rows()
{
    QFETCH(QStringList, cells);
    QFETCH(bool, history_row);
    // The views don't own their text: they point into cells, which outlives them here.
    QList<QStringView> views;
    for (const QString &cell : std::as_const(cells))
        views.append(cell);
    // Stricter than read_all(), which trims cells and accepts any non-empty text such as s1 as a
    // start.
    QCOMPARE(storage_csv::is_history_row(views), history_row);
    // Read from a file as a peer's, the row is a record, or handed over as skipped.
    const QString text = QString::fromUtf8(HEADER) + cells.join(u',') + QStringLiteral("\r\n");
    csv_format::RowReader rows(text);
    // Moves to the header row. column_places() needs its cells, and the RecordReader then goes on
    // with the same reader from the row after it.
    QVERIFY(rows.next());
    int skipped = 0;
    storage_csv::RecordReader reader(rows, storage_csv::column_places(rows.cells()),
                                     storage_csv::RecordReader::Unreadable::quiet,
                                     [&skipped](const QList<QStringView> &) { ++skipped; });
    // A refused row isn't returned as an empty result of its own: next() passes it to the
    // callback, goes on and finds the end of the text.
    QCOMPARE(reader.next().has_value(), history_row);
    QCOMPARE(skipped, history_row ? 0 : 1);
}

void TestStorageCsv::empty_file_gets_no_header()
{
    write_file(history_path(), QByteArray());
    const CsvStorage storage(history_path());
    // An existing file is left alone even at zero bytes; only a missing one gets a header.
    storage.ensure_ready();
    QCOMPARE(read_file(history_path()), QByteArray());
    // The first row then serves as the header, and no column is named 日期.
    storage.append(focus("2024-05-01", 25, "s1", "e1"));
    storage.append(focus("2024-05-01", 25, "s2", "e2"));
    QCOMPARE(read_file(history_path()), QByteArray("2024-05-01,25,,,s1,e1\r\n2024-05-01,25,,,s2,e2\r\n"));
    QCOMPARE(storage.read_all(), QList<SessionRecord>{});
}

void TestStorageCsv::append_ends_an_unterminated_last_row_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QStringList>("records");

    const QByteArray good = "2024-05-01,25,,,s1,e1\r\n";
    const QByteArray row = "2024-05-02,25,,,s3,e3\r\n";
    // Only the missing line break goes in ahead of the new row; the old row becomes readable as it
    // stands.
    QTest::newRow("hand edit without line break") << HEADER + "2024-05-01,25,,,s1,e1" << HEADER + good + row
                                                  << QStringList{"2024-05-02|25|||s3|e3", "2024-05-01|25|||s1|e1"};
    // Without the added break the new row would run on from s2. Once ended, the cut row has no end
    // time and drops on reading, and its neighbours survive.
    QTest::newRow("write cut mid-row") << HEADER + good + "2024-05-01,,5,,s2"
                                       << HEADER + good + "2024-05-01,,5,,s2\r\n" + row
                                       << QStringList{"2024-05-02|25|||s3|e3", "2024-05-01|25|||s1|e1"};
    // Only the LF is added. A full CR LF after the CR already there would leave a blank row.
    QTest::newRow("write cut between CR and LF")
        << HEADER + good + "2024-05-01,,5,,s2,e2\r" << HEADER + good + "2024-05-01,,5,,s2,e2\r\n" + row
        << QStringList{"2024-05-02|25|||s3|e3", "2024-05-01||5||s2|e2", "2024-05-01|25|||s1|e1"};
    // A cut header isn't repaired, only ended. The row is stored, but without a column for start
    // or end it can't be read back.
    QTest::newRow("header cut short") << QByteArray("日期,集中精") << QByteArray("日期,集中精\r\n") + row
                                      << QStringList{};
    // The last row is already ended, so nothing is inserted. The new row uses CR LF regardless,
    // and a file may mix both endings.
    QTest::newRow("LF endings kept") << QByteArray("日期,集中精力,短暂休息,长休息,开始时间,结束时间\n")
                                     << QByteArray("日期,集中精力,短暂休息,长休息,开始时间,结束时间\n") + row
                                     << QStringList{"2024-05-02|25|||s3|e3"};
}

void TestStorageCsv::append_ends_an_unterminated_last_row()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QStringList, records);
    write_file(history_path(), before);
    const CsvStorage storage(history_path());
    storage.append(focus("2024-05-02", 25, "s3", "e3"));
    QCOMPARE(read_file(history_path()), after);
    QCOMPARE(describe(storage.read_all()), records);
}

void TestStorageCsv::append_fails_when_directory_cannot_be_made()
{
    // A plain file stands where the data directory should be.
    write_file(_dir->filePath("data"), "not a directory");
    const CsvStorage storage(history_path());
    // The error must name the directory that couldn't be made, not the history file.
    const QString dir = QFileInfo(history_path()).absolutePath();
    QCOMPARE(file_error_path([&] { storage.append(focus("2024-05-01", 25, "s1", "e1")); }), dir);
    QCOMPARE(file_error_path([&] { storage.ensure_ready(); }), dir);
}

void TestStorageCsv::append_fails_when_file_cannot_be_opened()
{
    // The parent exists, so making directories succeeds and the failure comes from opening the
    // file, which the error then names.
    QVERIFY(QDir().mkpath(history_path()));
    const CsvStorage storage(history_path());
    QCOMPARE(file_error_path([&] { storage.append(focus("2024-05-01", 25, "s1", "e1")); }), history_path());
}

void TestStorageCsv::legacy_history_taken_over_on_first_append()
{
    // Copied byte for byte: LF endings, and a last row without its line break.
    const QByteArray legacy = "日期,集中精力,短暂休息,长休息,开始时间,结束时间\n"
                              "2024-04-30,25,,,2024-04-30 09:00:00,2024-04-30 09:25:00\n"
                              "2024-04-30,,5,,2024-04-30 09:25:00,2024-04-30 09:30:00";
    const QString legacy_path = QDir(legacy_dir()).filePath(QStringLiteral("history.csv"));
    write_file(legacy_path, legacy);
    const CsvStorage storage(history_path());
    // Reading doesn't trigger the takeover: the result is empty although the legacy file holds two
    // rows, and no file is made.
    QCOMPARE(storage.read_all(), QList<SessionRecord>{});
    QVERIFY(!QFileInfo::exists(history_path()));

    storage.append(focus("2024-05-01", 25, "2024-05-01 09:00:00", "2024-05-01 09:25:00"));
    // The takeover comes first. The append then finds the copied last row unterminated, ends it
    // and adds its own.
    QCOMPARE(read_file(history_path()), legacy + "\r\n2024-05-01,25,,,2024-05-01 09:00:00,2024-05-01 09:25:00\r\n");
    // The legacy file is copied, not moved, and stays unchanged.
    QCOMPARE(read_file(legacy_path), legacy);
    QCOMPARE(describe(storage.read_all()), (QStringList{"2024-05-01|25|||2024-05-01 09:00:00|2024-05-01 09:25:00",
                                                        "2024-04-30||5||2024-04-30 09:25:00|2024-04-30 09:30:00",
                                                        "2024-04-30|25|||2024-04-30 09:00:00|2024-04-30 09:25:00"}));

    // Once the file exists, the legacy history is never looked at again.
    write_file(legacy_path, HEADER + "2024-04-01,25,,,a,b\r\n");
    storage.append(focus("2024-05-02", 25, "s", "e"));
    // Three records from before and the one just appended. Another takeover would change this
    // number.
    QCOMPARE(storage.read_all().size(), 4);
}

void TestStorageCsv::failed_takeover_warns_and_starts_afresh()
{
    // A directory in the legacy file's place exists but cannot be read.
    const QString legacy_path = QDir(legacy_dir()).filePath(QStringLiteral("history.csv"));
    // Making the directory under the file's name lets the takeover start and then fail.
    QVERIFY(QDir().mkpath(legacy_path));
    const CsvStorage storage(history_path());
    WarningLog log;
    // A failed takeover isn't passed on to the caller: the append itself still succeeds, with only
    // a warning to show for it.
    storage.append(focus("2024-05-01", 25, "s1", "e1"));
    QCOMPARE(log.take(),
             QStringList{QStringLiteral("zelmo_app.storage_csv: failed to migrate legacy history from %1 to %2")
                             .arg(QDir::toNativeSeparators(legacy_path), QDir::toNativeSeparators(history_path()))});
    QCOMPARE(read_file(history_path()), HEADER + "2024-05-01,25,,,s1,e1\r\n");
}

void TestStorageCsv::aggregate_daily_data()
{
    QTest::addColumn<QList<SessionRecord>>("records");
    QTest::addColumn<QStringList>("days");

    QTest::newRow("empty") << QList<SessionRecord>{} << QStringList{};
    // A day with breaks alone still gets an entry, with zero focuses. The two focuses of the other
    // day add up to 50 minutes.
    QTest::newRow("breaks-only day kept, newest date first")
        << QList<SessionRecord>{focus("2024-05-01", 25, "a", "b"), focus("2024-05-01", 25, "c", "d"),
                                SessionRecord("2024-05-01", {}, 5, {}, "e", "f"),
                                SessionRecord("2024-05-02", {}, {}, 15, "g", "h")}
        << QStringList{"2024-05-02 0 0 breaks 0 15", "2024-05-01 2 50 breaks 5 0"};
    // Minutes that are present count as a session even at zero; absent minutes don't.
    QTest::newRow("zero minutes count as a focus")
        << QList<SessionRecord>{focus("2024-05-01", 0, "a", "b")} << QStringList{"2024-05-01 1 0"};
    // Dates are grouped as exact text wherever they appear, and sorted as text.
    QTest::newRow("dates interleaved")
        << QList<SessionRecord>{focus("2024-05-01", 10, "", ""), focus("2024-05-03", 1, "", ""),
                                focus("2024-05-01", 20, "", ""), focus("2024-5-2", -4, "", ""),
                                SessionRecord("2024-05-03", 2, 9, 9, "", "")}
        << QStringList{"2024-5-2 1 -4", "2024-05-03 2 3 breaks 9 9", "2024-05-01 2 30"};
    // 2024-05-03 returns after another date and must join its first entry: 1 + 4 = 5 minutes in
    // two focuses. Comparing only with the previous record would list the day twice.
    QTest::newRow("a date seen before, after newer ones")
        << QList<SessionRecord>{focus("2024-05-03", 1, "", ""), focus("2024-05-02", 2, "", ""),
                                focus("2024-05-03", 4, "", ""), focus("2024-05-01", 8, "", "")}
        << QStringList{"2024-05-03 2 5", "2024-05-02 1 2", "2024-05-01 1 8"};
    // 2147483647 twice is 4294967294, which a 32-bit int can't hold, so the sum needs a wider type
    // than the single values.
    QTest::newRow("minutes beyond int add up")
        << QList<SessionRecord>{focus("d", 2147483647, "", ""), focus("d", 2147483647, "", "")}
        << QStringList{"d 2 4294967294"};
}

void TestStorageCsv::aggregate_daily()
{
    QFETCH(QList<SessionRecord>, records);
    QFETCH(QStringList, days);
    // Given a list, the totals come from it alone: no history file was written for this test.
    QCOMPARE(describe(CsvStorage(history_path()).aggregate_daily(records)), days);
}

void TestStorageCsv::aggregate_daily_reads_the_file_and_dates_by_start()
{
    const auto local = [](const char *text) {
        const QDateTime t = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm"));
        // The clock time is kept and a fixed offset of 3600 s attached, so the dates don't depend
        // on the time zone of the machine.
        return QDateTime(t.date(), t.time(), QTimeZone(3600));
    };
    const CsvStorage storage(history_path());
    // Runs from 23:50 to 00:15, so the start and the end fall on different dates; the whole 25
    // minutes count for the day of the start.
    storage.append(SessionRecord::from_phase_finished(
        PhaseFinished(Phase::focus, 25, 1500, local("2024-05-01 23:50"), local("2024-05-02 00:15"), 1)));
    storage.append(SessionRecord::from_phase_finished(
        PhaseFinished(Phase::short_break, 5, 300, local("2024-05-02 00:15"), local("2024-05-02 00:20"), 1)));
    QCOMPARE(describe(storage.aggregate_daily()), (QStringList{"2024-05-02 0 0 breaks 5 0", "2024-05-01 1 25"}));
}

void TestStorageCsv::full_disk_leaves_no_cut_off_file()
{
#if defined(Q_OS_UNIX)
    const CsvStorage storage(history_path());
    {
        // The header does not fit: no file is left, so a later header is not lost.
        FileSizeLimit limit(20);
        // The header takes 70 bytes: 21 characters of three bytes, five commas and CR LF. Only 20
        // fit.
        QCOMPARE(file_error_path([&] { storage.ensure_ready(); }), history_path());
    }
    QVERIFY(!QFileInfo::exists(history_path()));

    // A legacy history that does not fit is not half taken over: a fresh file starts.
    const QString legacy_path = QDir(legacy_dir()).filePath(QStringLiteral("history.csv"));
    QByteArray legacy = HEADER;
    for (int i = 0; i < 40; ++i)
        legacy += "2024-04-30,25,,,2024-04-30 09:00:00,2024-04-30 09:25:00\r\n";
    // Written before the limit is lowered, since the limit would stop the test's own writes too.
    write_file(legacy_path, legacy);
    {
        // The legacy history has 70 + 40 * 57 = 2350 bytes and can't be copied within 400. The
        // fresh header with one row needs 93 and fits.
        FileSizeLimit limit(400);
        WarningLog log;
        storage.append(focus("2024-05-01", 25, "s1", "e1"));
        const QStringList warnings = log.take();
        QCOMPARE(warnings.size(), 1);
        QVERIFY(
            warnings.at(0).startsWith(QStringLiteral("zelmo_app.storage_csv: failed to migrate legacy history from ")));
    }
    QCOMPARE(read_file(history_path()), HEADER + "2024-05-01,25,,,s1,e1\r\n");
#else
    QSKIP("needs a file size limit");
#endif
}

void TestStorageCsv::full_disk_leaves_no_part_of_a_row_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("room"); // bytes the disk still takes
    QTest::addColumn<QStringList>("records");

    const QByteArray good = HEADER + "2024-05-01,25,,,s1,e1\r\n";
    // The appended row has 57 bytes, of which the first 10 still fit, so the start of a row has to
    // be taken back.
    QTest::newRow("row cut short") << good << 10 << QStringList{"2024-05-01|25|||s1|e1"};
    // The file is already at the limit, so not one byte of the row can be written.
    QTest::newRow("no room at all") << good << 0 << QStringList{"2024-05-01|25|||s1|e1"};
    // The line break that ends the last row goes too: the file is as it was.
    QTest::newRow("only the line break fits")
        << HEADER + "2024-05-01,25,,,s1,e1" << 2 << QStringList{"2024-05-01|25|||s1|e1"};
}

void TestStorageCsv::full_disk_leaves_no_part_of_a_row()
{
#if defined(Q_OS_UNIX)
    QFETCH(QByteArray, before);
    QFETCH(int, room);
    QFETCH(QStringList, records);
    write_file(history_path(), before);
    const CsvStorage storage(history_path());
    {
        // The limit is on the final size of the file, so the room is added to what it already
        // holds.
        FileSizeLimit limit(rlim_t(before.size() + room));
        QCOMPARE(file_error_path(
                     [&] { storage.append(focus("2024-05-02", 25, "2024-05-02 09:00:00", "2024-05-02 09:25:00")); }),
                 history_path());
    }
    // Compared byte for byte, as a leftover piece of a row could go unnoticed in the records.
    QCOMPARE(read_file(history_path()), before);
    QCOMPARE(describe(storage.read_all()), records);

    // With room again, the next phase is recorded as usual.
    storage.append(focus("2024-05-03", 25, "s3", "e3"));
    // The same storage object works on after the failure. The new start sorts above the earlier
    // ones, so its record comes first.
    QCOMPARE(describe(storage.read_all()), QStringList{"2024-05-03|25|||s3|e3"} + records);
#else
    QSKIP("needs a file size limit");
#endif
}

QTEST_GUILESS_MAIN(TestStorageCsv)
#include "tst_storage_csv.moc"
