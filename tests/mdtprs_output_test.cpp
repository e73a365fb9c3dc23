// mdtprs's output for people and for scripts: list on a terminal (a pty,
// through script(1)) an aligned table with a header, sizes in KiB and MiB
// and totals, piped the rows as before; the JSON fields the same for both
// formats, a refused archive's reason in its document; create and rebuild
// --json, each member and what became of it with the run's messages; and
// create ARCHIVE DIR, the folder's files in name order. Every document
// these runs write is also held against docs/mdtprs.schema.json
// (tests/json_documents.cpp).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "tests/program_table.h"
#include "tests/mdtprs_run.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

// The tests lean on this length: the table test stores 16-byte members and expects "16 B", and
// CreateAndRebuild compares the JSON size with TEXT.size().
const Bytes TEXT = to_bytes("Hello, archive!\n");  // 16 bytes
// A Shift-JIS name whose second byte, 5c, is also the ASCII backslash, so code that goes byte by
// byte could take it for a path separator. The literal is split because a hex escape takes every
// hex digit that follows: "\x5cA" would read the A as part of the number.
const std::string SO_A = "\x83\x5c" "A.BIN";
// The same name in UTF-8, the form expected in the table and in the JSON "name" field.
const std::string SO_A_UTF8 = "\xe3\x82\xbd" "A.BIN";

// Splits on LF and keeps empty lines in the middle, which the blank line between two archives'
// tables needs. A final line end adds no empty line: "a\r\n\r\nb\r\n" gives "a", "", "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();  // the pty's line end
        }
        lines.push_back(line);
    }
    return lines;
}

// Splits a piped list row at its tabs; callers index the result as index, name, offset, packed,
// size. An empty row gives no fields at all, and an empty last field is dropped, so an index is
// good only on a row known to be full.
std::vector<std::string> fields_of(const std::string& row) {
    std::vector<std::string> fields;
    std::istringstream in(row);
    std::string field;
    while (std::getline(in, field, '\t')) {
        fields.push_back(field);
    }
    return fields;
}

const char* const SCRIPT = "/usr/bin/script";

// One word for the shell that script -c starts. Inside single quotes only the quote itself is
// special, so each one closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string quoted(const std::string& word) {
    std::string q = "'";
    for (const char c : word) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// mdtprs with standard output on a terminal: a pty of script(1), its status
// passed back (-e); `out` what the terminal was given (CR LF line ends).
RunResult mdtprs_on_terminal(const std::vector<std::string>& args, const std::string& cwd) {
    std::string command = quoted(MDTPRS_PATH);
    for (const std::string& a : args) {
        command += " " + quoted(a);
    }
    // Must outlive the read_file below, since the captured output lies in this folder.
    ScratchDir capture;
    RunOptions o;
    o.cwd = cwd;
    o.time_limit_seconds = 60;
    o.stdout_path = capture.file("terminal");
    // -q leaves out script's own start and end lines, and /dev/null takes its typescript, so the
    // capture holds just what the terminal showed. The program's standard error goes to the same
    // pty, which is why callers print shown.out, not err, when a run fails.
    RunResult r = run_program(SCRIPT, {SCRIPT, "-qec", command, "/dev/null"}, o);
    const Bytes shown = read_file(o.stdout_path);
    r.out.assign(shown.begin(), shown.end());
    return r;
}

// script(1) is the host's: a cross build's program, which runs only under
// its emulator, cannot be started by it.
#define SKIP_WITHOUT_PTY()                                                   \
    SKIP_WITHOUT_POSIX_FIXTURES();                                           \
    if (!fs::exists(SCRIPT)) GTEST_SKIP() << "no script(1) (util-linux) for a pty"; \
    if (!test_emulator().empty()) GTEST_SKIP() << "script(1) cannot start an emulated program"

// Right-aligns by byte count: pad("16 B", 10) puts six spaces in front. A field already as wide or
// wider comes back uncut; the comparison comes first because the unsigned subtraction would
// otherwise wrap to a huge count.
std::string pad(const std::string& field, size_t width) {
    return std::string(width > field.size() ? width - field.size() : 0, ' ') + field;
}

}  // namespace

TEST(MdtprsOutput, ListOnATerminalIsATableOfSizesAPersonReads) {
    SKIP_WITHOUT_PTY();
    ScratchDir dir;
    // A size below 1 KiB is bytes; above, one decimal of KiB or MiB, 1023.99
    // KiB rounded up to the next unit.
    struct Member {
        std::string name;
        size_t size;
        std::string shown;
    };
    // The sizes sit on the edges of the rounding: 1023 is the last shown in bytes, 1536 / 1024 is
    // 1.5, and 1048575 bytes would round to 1024.0 KiB, so it must move up to 1.0 MiB. The last
    // member's name, "..", is there to be refused.
    const std::vector<Member> members = {
        {"README.TXT", 16, "16 B"},       {"EDGE.BIN", 1023, "1023 B"},
        {"KIB.BIN", 1024, "1.0 KiB"},     {"HALF.BIN", 1536, "1.5 KiB"},
        {"ALMOST.BIN", 1048575, "1.0 MiB"}, {SO_A, 2621440, "2.5 MiB"},
        {"..", 16, "16 B"}};
    Members files;
    for (const Member& m : members) {
        files.emplace_back(m.name, Bytes(m.size, 'x'));
    }
    ASSERT_TRUE(write_file(dir.file("a.prs"), archive_of(TestFormat::PRS, files)));

    // The same archive is listed twice, piped and on a terminal; the piped rows then supply the
    // index and offset that the table is expected to show.
    const RunResult piped = mdtprs({"list", "a.prs"}, dir.path());
    const RunResult shown = mdtprs_on_terminal({"list", "a.prs"}, dir.path());
    ASSERT_EQ(piped.status, 0);
    // A refused member name does not make list fail: the status is 0 although ".." is flagged.
    ASSERT_EQ(shown.status, 0) << shown.out;
    const std::vector<std::string> rows = lines_of(piped.out);
    const std::vector<std::string> table = lines_of(shown.out);
    ASSERT_EQ(rows.size(), members.size());
    EXPECT_EQ(fields_of(rows[0])[0], "0") << "piped: no header, the rows as they were";
    // Three lines more than the members: the header, the totals and the legend of the flags.
    // Asserted, not expected, because the lines below index into the table.
    ASSERT_EQ(table.size(), members.size() + 3) << shown.out;
    // The offsets' column as wide as the file's size (3.5 MiB: 7 digits).
    EXPECT_EQ(table[0], "INDEX  FLAGS         SIZE      PACKED   OFFSET  NAME");
    for (size_t i = 0; i < members.size(); ++i) {
        const std::vector<std::string> f = fields_of(rows[i]);
        // Only the last member, "..", carries the r flag.
        const std::string flags = i + 1 == members.size() ? "r....." : "......";
        const std::string name = members[i].name == SO_A ? SO_A_UTF8 : members[i].name;
        // PRS stores its members as they are, so the packed column repeats the size column and the
        // same text serves for both.
        EXPECT_EQ(table[i + 1], pad(f[0], 5) + "  " + flags + "  " + pad(members[i].shown, 10) +
                                    "  " + pad(members[i].shown, 10) + "  " + pad(f[2], 7) +
                                    "  " + name)
            << i;
    }
    // The members add up to 3673630 bytes, and 3673630 / 1048576 is 3.503, shown as 3.5.
    EXPECT_EQ(table[members.size() + 1], "7 members, 3.5 MiB, 3.5 MiB packed");
    EXPECT_EQ(table[members.size() + 2], "flags: r refused");
}

TEST(MdtprsOutput, TableInExactBytesHeadedPerArchive) {
    SKIP_WITHOUT_PTY();
    ScratchDir dir;
    const Members files = {{"README.TXT", TEXT}, {"ZEROS.BIN", Bytes(5000, 0)}};
    ASSERT_TRUE(write_file(dir.file("a.mdt"), archive_of(TestFormat::MDT, files)));
    ASSERT_TRUE(write_file(dir.file("b.mdt"), archive_of(TestFormat::MDT, {files[0]})));
    const std::vector<std::string> rows = lines_of(mdtprs({"list", "a.mdt"}, dir.path()).out);
    const RunResult shown =
        mdtprs_on_terminal({"list", "--each", "--bytes", "a.mdt", "b.mdt"}, dir.path());
    ASSERT_EQ(shown.status, 0) << shown.out;
    const std::vector<std::string> table = lines_of(shown.out);
    // Six lines for a.mdt (name, header, two rows, totals, a blank) and four for b.mdt, which has
    // one row and no blank after it. No legend follows the totals, as no member has a flag.
    ASSERT_EQ(table.size(), 10u) << shown.out;
    // With --bytes the size columns are 11 wide instead of 10; the offset column is 6 wide here,
    // the length of its own heading.
    const std::string header = "INDEX  FLAGS          SIZE       PACKED  OFFSET  NAME";
    EXPECT_EQ(table[0], "a.mdt:");
    EXPECT_EQ(table[1], header);
    // The totals are summed from the piped rows, so the test holds whatever size the MDT packing
    // arrives at.
    int64_t size = 0;
    int64_t packed = 0;
    for (size_t i = 0; i < 2; ++i) {
        const std::vector<std::string> f = fields_of(rows[i]);  // index name offset packed size
        EXPECT_EQ(table[i + 2], pad(f[0], 5) + "  ......  " + pad(f[4], 11) + "  " +
                                    pad(f[3], 11) + "  " + pad(f[2], 6) + "  " + f[1]);
        size += std::stoll(f[4]);
        packed += std::stoll(f[3]);
    }
    EXPECT_EQ(table[4], "2 members, " + std::to_string(size) + " bytes, " +
                            std::to_string(packed) + " bytes packed");
    EXPECT_EQ(table[5], "");
    EXPECT_EQ(table[6], "b.mdt:");
    EXPECT_EQ(table[7], header);
    // The singular for one member; the sizes after the comma are left unchecked.
    EXPECT_EQ(table[9].substr(0, 9), "1 member,");
}

TEST(MdtprsOutput, JsonFieldsAreTheSameForBothFormats) {
    ScratchDir dir;
    const Members files = {{"README.TXT", TEXT}, {"ZEROS.BIN", Bytes(5000, 0)}};
    ASSERT_TRUE(write_file(dir.file("a.mdt"), archive_of(TestFormat::MDT, files)));
    ASSERT_TRUE(write_file(dir.file("a.prs"), archive_of(TestFormat::PRS, files)));
    const RunResult r = mdtprs({"list", "--each", "--json", "a.mdt", "a.prs"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    // Gathers an object's field names in a set, so that the two formats are compared by which
    // fields they have, whatever the order or the values.
    const auto keys = [](const nlohmann::json& o) {
        std::set<std::string> k;
        for (const auto& item : o.items()) {
            k.insert(item.key());
        }
        return k;
    };
    EXPECT_EQ(keys(j[0]), keys(j[1]));
    EXPECT_EQ(keys(j[0]["members"][0]), keys(j[1]["members"][0]));
    // A field that does not apply to a format is null, not left out, which keeps the key sets
    // equal. MDT has a tail count and no entries, PRS the reverse; a tail of 0 is a real value and
    // differs from null.
    EXPECT_EQ(j[0]["tail"], 0);
    EXPECT_EQ(j[0]["entries"], nullptr);
    EXPECT_EQ(j[1]["tail"], nullptr);
    EXPECT_EQ(j[1]["entries"], 2);
    const std::vector<std::string> mdt_rows = lines_of(mdtprs({"list", "a.mdt"}, dir.path()).out);
    for (size_t i = 0; i < files.size(); ++i) {
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(j[k]["members"][i]["size"], files[i].second.size()) << i;
        }
        // packed: what the data takes in the archive, the stored length for PRS.
        EXPECT_EQ(j[0]["members"][i]["packed"], std::stoll(fields_of(mdt_rows[i])[3])) << i;
        EXPECT_EQ(j[1]["members"][i]["packed"], files[i].second.size()) << i;
    }
    // 5000 zero bytes must shrink in an MDT, which shows that packed is not simply a copy of size.
    EXPECT_LT(j[0]["members"][1]["packed"], 5000);
}

TEST(MdtprsOutput, ARefusedArchiveCarriesItsReason) {
    ScratchDir dir;
    ASSERT_TRUE(write_file(dir.file("a.mdt"), archive_of(TestFormat::MDT, {{"A", TEXT}})));
    ASSERT_TRUE(write_file(dir.file("junk"), to_bytes("junk junk junk junk junk junk junk\n")));
    for (const char* command : {"test", "list"}) {
        // Several archives: list takes them with --each.
        const RunResult r =
            std::string(command) == "list"
                ? mdtprs({command, "--each", "--json", "a.mdt", "junk", "missing"}, dir.path())
                : mdtprs({command, "--json", "a.mdt", "junk", "missing"}, dir.path());
        // One bad archive is enough for status 1, yet the document still has an element for each
        // operand, in the order given.
        EXPECT_EQ(r.status, 1) << command;
        const nlohmann::json j = nlohmann::json::parse(r.out);
        ASSERT_EQ(j.size(), 3u) << command;
        EXPECT_EQ(j[0]["error"], nullptr) << command;
        // The reason as standard error gives it after "mdtprs: FILE: ".
        const std::vector<std::string> said = lines_of(r.err);
        // The good archive says nothing, so two lines stand against three elements, and element k
        // matches line k - 1: junk is j[1] and said[0].
        ASSERT_EQ(said.size(), 2u) << command << r.err;
        for (size_t k = 1; k < 3; ++k) {
            const std::string file = j[k]["archive"];
            ASSERT_TRUE(j[k]["error"].is_string()) << command << file;
            EXPECT_EQ("mdtprs: " + file + ": " + j[k]["error"].get<std::string>(), said[k - 1]);
            EXPECT_EQ(j[k]["format"], "unknown");
        }
        // rfind with position 0 can match only at the start, so this asks whether the reason
        // begins with these words.
        EXPECT_EQ(j[1]["error"].get<std::string>().rfind("not an MDT or PRS archive", 0), 0u);
    }
}

TEST(MdtprsOutput, CreateAndRebuildTellEachMemberAndTheirMessages) {
    ScratchDir dir;
    ASSERT_TRUE(write_file(dir.file("A.TXT"), to_bytes("one\n")));
    ASSERT_TRUE(write_file(dir.file("B.TXT"), to_bytes("two\n")));
    // A Shift-JIS name's bytes as a file name: POSIX's (Windows reads names
    // through the code page itself).
    std::vector<std::string> args = {"create", "-v", "--json", "--names=raw", "O.MDT", "B.TXT",
                                     "A.TXT"};
    // The expected names follow the order of the operands, B before A, so a create that sorted its
    // files would fail here.
    std::vector<std::string> names = {"B.TXT", "A.TXT"};
    if (POSIX_FIXTURES) {
        ASSERT_TRUE(write_file(dir.file(SO_A), TEXT));
        args.push_back(SO_A);
        names.push_back(SO_A_UTF8);
    }
    // -v as well: the document alone goes to standard output.
    const RunResult made = mdtprs(args, dir.path());
    ASSERT_EQ(made.status, 0) << made.err;
    // parse throws on anything before or after the document, so a -v line mixed into standard
    // output would fail the test.
    const nlohmann::json c = nlohmann::json::parse(made.out);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0]["archive"], "O.MDT");
    // Only rebuild names an original; create leaves the field out altogether.
    EXPECT_FALSE(c[0].contains("original"));
    EXPECT_EQ(c[0]["ok"], true);
    EXPECT_EQ(c[0]["messages"], nlohmann::json::array());
    ASSERT_EQ(c[0]["members"].size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(c[0]["members"][i]["index"], i);
        EXPECT_EQ(c[0]["members"][i]["name"], names[i]);
        EXPECT_EQ(c[0]["members"][i]["how"], "written");
    }
    // The name's bytes in the archive: B . T X T is 42 2e 54 58 54.
    EXPECT_EQ(c[0]["members"][0]["name_hex"], "422e545854");
    EXPECT_EQ(c[0]["members"][0]["size"], 4);
    if (POSIX_FIXTURES) {
        // The hex keeps the Shift-JIS bytes of the archive, while "name" above gives the same
        // member in UTF-8.
        EXPECT_EQ(c[0]["members"][2]["name_hex"], "835c412e42494e");
        EXPECT_EQ(c[0]["members"][2]["size"], TEXT.size());
    }

    // The folder holds one file that matches a member, A.TXT, and one that matches none, NEW.TXT;
    // B.TXT is absent from it and must be kept from the original.
    fs::create_directory(dir.file("ed"));
    ASSERT_TRUE(write_file(dir.file("ed/A.TXT"), to_bytes("changed\n")));
    ASSERT_TRUE(write_file(dir.file("ed/NEW.TXT"), TEXT));
    const RunResult rebuilt = mdtprs({"rebuild", "--json", "O.MDT", "N.MDT", "ed"}, dir.path());
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
    const nlohmann::json r = nlohmann::json::parse(rebuilt.out);
    EXPECT_EQ(r[0]["original"], "O.MDT");
    EXPECT_EQ(r[0]["archive"], "N.MDT");
    // NEW.TXT does not join the archive: rebuild keeps the original's members and their order, and
    // a leftover file is a notice that leaves the status at 0.
    ASSERT_EQ(r[0]["members"].size(), names.size());
    EXPECT_EQ(r[0]["members"][0]["how"], "kept");
    EXPECT_EQ(r[0]["members"][1]["how"], "replaced");
    EXPECT_EQ(r[0]["members"][1]["size"], 8);
    if (POSIX_FIXTURES) {
        EXPECT_EQ(r[0]["members"][2]["how"], "kept");
    }
    ASSERT_EQ(r[0]["messages"].size(), 1u);
    EXPECT_EQ(r[0]["messages"][0]["level"], "notice");
    EXPECT_EQ(r[0]["messages"][0]["what"], "ed/NEW.TXT");
    EXPECT_EQ(r[0]["messages"][0]["text"], "no member of that name: left out");
    EXPECT_EQ(rebuilt.err, "mdtprs: ed/NEW.TXT: no member of that name: left out\n");

    // Refusals: the document says them as standard error does; nothing is written.
    ASSERT_TRUE(write_file(dir.file("a b"), TEXT));
    struct Refusal {
        std::vector<std::string> args;
        std::string what;
        std::string text_start;
    };
    // Each run fails for a different reason: a member name with a space, an extension that names
    // no format, and an original that does not exist.
    const std::vector<Refusal> refusals = {
        {{"create", "--json", "X.PRS", "a b"}, "a b", "not a member name"},
        {{"create", "--json", "X.ZIP", "A.TXT"}, "X.ZIP", "the format cannot be told"},
        {{"rebuild", "--json", "NOPE.MDT", "X.MDT", "ed"}, "NOPE.MDT", "cannot be opened"},
    };
    for (const Refusal& f : refusals) {
        const RunResult x = mdtprs(f.args, dir.path());
        EXPECT_EQ(x.status, 1) << f.what;
        const nlohmann::json j = nlohmann::json::parse(x.out);
        EXPECT_EQ(j[0]["ok"], false) << f.what;
        // A refused run still writes a full document, with an empty array of members rather than
        // null.
        EXPECT_EQ(j[0]["members"], nlohmann::json::array()) << f.what;
        ASSERT_EQ(j[0]["messages"].size(), 1u) << f.what;
        EXPECT_EQ(j[0]["messages"][0]["level"], "error");
        EXPECT_EQ(j[0]["messages"][0]["what"], f.what);
        const std::string text = j[0]["messages"][0]["text"];
        EXPECT_EQ(text.rfind(f.text_start, 0), 0u) << text;
        // Only the start of the text is fixed above; here the whole of it, taken from the
        // document, must make up the one line of standard error.
        EXPECT_EQ(x.err, "mdtprs: " + f.what + ": " + text + "\n");
        EXPECT_FALSE(fs::exists(dir.file("X.PRS")) || fs::exists(dir.file("X.MDT")));
    }
}

TEST(MdtprsOutput, CreateFromAFolderTakesItsFilesInNameOrder) {
    ScratchDir dir;
    fs::create_directory(dir.file("src"));
    // Made out of order, with names that tell the orderings apart: by bytes, C (43) comes before _
    // (5f) and b (62), while an order that ignored case would put b.txt before C.BIN.
    for (const char* name : {"b.txt", "C.BIN", "A.TXT", "_X"}) {
        ASSERT_TRUE(write_file(dir.file(std::string("src/") + name), to_bytes(name)));
    }
    const RunResult made = mdtprs({"create", "O.PRS", "src"}, dir.path());
    ASSERT_EQ(made.status, 0) << made.err;
    std::vector<std::string> order;
    for (const std::string& row : lines_of(mdtprs({"list", "O.PRS"}, dir.path()).out)) {
        order.push_back(fields_of(row)[1]);
    }
    // Byte order of the names, as LC_ALL=C ls gives it.
    EXPECT_EQ(order, (std::vector<std::string>{"A.TXT", "C.BIN", "_X", "b.txt"}));

    struct Case {
        const char* label;
        std::function<void()> arrange;
        std::vector<std::string> operands;
        std::string err;
    };
    // The cases run in this order in one scratch folder and build on each other: the last one uses
    // the folder "empty" that the second made.
    const std::vector<Case> cases = {
        {"a subfolder, named",
         [&] { fs::create_directory(dir.file("src/SUB")); },
         {"src"},
         "mdtprs: src/SUB: is a folder: create takes the files of src, and member names hold no "
         "folders\n"},
        {"an empty folder", [&] { fs::create_directory(dir.file("empty")); }, {"empty"},
         "mdtprs: empty: holds no file to pack\n"},
        // Among several operands a folder is an input as any other.
        {"a folder among files", [] {}, {"empty", "src/A.TXT"}, "mdtprs: empty: not a regular file\n"},
    };
    for (const Case& c : cases) {
        // Must come before the run, as it makes the folder that the operands name.
        c.arrange();
        std::vector<std::string> args = {"create", "N.PRS"};
        args.insert(args.end(), c.operands.begin(), c.operands.end());
        const RunResult r = mdtprs(args, dir.path());
        EXPECT_EQ(r.status, 1) << c.label;
        EXPECT_EQ(r.err, c.err) << c.label;
        // No case may leave an archive, not even an empty one; since N.PRS is shared, one left
        // behind would fail the later cases too.
        EXPECT_FALSE(fs::exists(dir.file("N.PRS"))) << c.label;
    }
}
