// Every JSON document the suite's runs of mdtprs write is checked against
// docs/mdtprs.schema.json as the test program ends: the run observer keeps
// each in a scratch folder, and one run of tests/json_schema_check.py
// (python3-jsonschema) checks them all.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

struct Gathered {
    std::unique_ptr<ScratchDir> dir;
    std::vector<std::string> files;
};

Gathered& gathered() {
    static Gathered g;
    return g;
}

bool is_mdtprs(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return path.substr(slash == std::string::npos ? 0 : slash + 1) == "mdtprs";
}

// The command of a run that writes a document: --json before any --, and
// neither help nor version asked.
std::string json_command(const std::vector<std::string>& argv) {
    static const char* const COMMANDS[] = {"identify", "list", "test", "create", "rebuild"};
    if (argv.size() < 2 || !is_mdtprs(argv[0])) {
        return "";
    }
    bool json = false;
    for (size_t i = 1; i < argv.size() && argv[i] != "--"; ++i) {
        if (argv[i] == "--help" || argv[i] == "-h" || argv[i] == "--version") {
            return "";
        }
        json = json || argv[i] == "--json";
    }
    for (const char* c : COMMANDS) {
        if (json && argv[1] == c) {
            return c;
        }
    }
    return "";
}

void keep_document(const std::vector<std::string>& argv, const RunResult& r) {
    const std::string command = json_command(argv);
    // Status 2 (standard output lost) loses the document with it; a
    // refused command line writes none.
    if (command.empty() || (r.status != 0 && r.status != 1) || r.raw_out.empty()) {
        return;
    }
    Gathered& g = gathered();
    if (!g.dir) {
        g.dir = std::make_unique<ScratchDir>();
    }
    // Named for the test that wrote it, so that a fault points to it.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string by = test != nullptr ? std::string(test->test_suite_name()) + "." +
                                                 test->name() + "-"
                                           : std::string();
    std::string path =
        g.dir->file(command + "-" + by + std::to_string(g.files.size()) + ".json");
    if (write_file(path, Bytes(r.raw_out.begin(), r.raw_out.end()))) {
        g.files.push_back(std::move(path));
    }
}

class SchemaCheck : public testing::Environment {
public:
    void TearDown() override {
        Gathered& g = gathered();
        if (g.files.empty()) {
            return;
        }
        std::vector<std::string> argv = {SCHEMA_PYTHON, JSON_SCHEMA_CHECK, MDTPRS_SCHEMA};
        argv.insert(argv.end(), g.files.begin(), g.files.end());
        RunOptions o;
        o.time_limit_seconds = 120;
        const RunResult r = run_program(SCHEMA_PYTHON, argv, o);
        if (r.status == 77) {
            std::printf("JSON documents not checked against the schema: %s", r.out.c_str());
            return;
        }
        EXPECT_EQ(r.status, 0) << "mdtprs's JSON documents against docs/mdtprs.schema.json:\n"
                               << r.out << r.err;
    }
};

const bool REGISTERED = [] {
    g_run_observer = keep_document;
    testing::AddGlobalTestEnvironment(new SchemaCheck);
    return true;
}();

}  // namespace
