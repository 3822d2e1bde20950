// The PAM service file read as libpam reads it, for the modules a logon would fail to load.
#include "pam_service_check.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Runs nt_linux::pam_service_gaps over a scratch tree and compares what it reports, in order, with
// the list each test expects. SetUp builds the tree under root_ and points paths_ at it, a test
// writes its service files with write(), and gaps() runs the check and copies each reported gap
// into a found_gap. Those copies own their strings, so they can be compared after the callback has
// returned. Everything hangs off root_, which TearDown removes.
struct found_gap {
    nt_service_gap_kind kind;
    std::string file;
    unsigned line;
    std::string name;
    std::string path;
    std::string package;

    bool operator==(const found_gap &other) const
    {
        return kind == other.kind && file == other.file && line == other.line &&
               name == other.name && path == other.path && package == other.package;
    }
};

// googletest finds this through the argument's namespace and prints readable gaps when two lists
// differ.
std::ostream &operator<<(std::ostream &out, const found_gap &gap)
{
    return out << gap.kind << " " << gap.file << ":" << gap.line << " " << gap.name << " "
               << gap.path << " [" << gap.package << "]";
}

class PamServiceCheck : public testing::Test {
  protected:
    void SetUp() override
    {
        // The random number gives each test its own tree, so tests running at the same time do not
        // share files.
        root_ =
            fs::temp_directory_path() / ("pam_service_" + std::to_string(std::random_device{}()));
        for (const char *folder : {"etc", "vendor", "modules"}) {
            fs::create_directories(root_ / folder);
        }
        // Empty files are enough: a module counts as installed when its file is there, and nothing
        // here loads one.
        for (const char *module : {"pam_unix.so", "pam_deny.so", "pam_matrix.so"}) {
            std::ofstream(root_ / "modules" / module) << "";
        }
        // The service folders go in as a list, etc ahead of vendor; the single module folder
        // resolves module names given without a path.
        paths_ = {{(root_ / "etc").string(), (root_ / "vendor").string()},
                  (root_ / "modules").string()};
    }

    void TearDown() override
    {
        // With an error_code, remove_all reports a failure there instead of throwing out of the
        // teardown.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Replaces an earlier file of the same name and returns its full path, the form in which gaps
    // name a file. The folder must be one that SetUp made, since ofstream creates no directories.
    std::string write(const std::string &name, const std::string &text,
                      const char *folder = "etc") const
    {
        const fs::path path = root_ / folder / name;
        std::ofstream(path) << text;
        return path.string();
    }

    std::string module(const char *name) const
    {
        return (root_ / "modules" / name).string();
    }

    // The lambda captures nothing, so that it can serve as a plain callback; the vector reaches it
    // through the context pointer. The check expects "movari" in every gap, so another service
    // name would fail on the first gap reported.
    std::vector<found_gap> gaps(const char *service = "movari")
    {
        std::vector<found_gap> found;
        const int count = nt_linux::pam_service_gaps(
            paths_, service,
            [](const nt_service_gap *gap, void *context) {
                EXPECT_STREQ(gap->service, "movari");
                static_cast<std::vector<found_gap> *>(context)->push_back(
                    {gap->kind, gap->file, gap->line, gap->name, gap->path,
                     gap->package != nullptr ? gap->package : ""});
            },
            &found);
        // The return value must equal the number of callbacks made.
        EXPECT_EQ(count, static_cast<int>(found.size()));
        return found;
    }

    fs::path root_;
    nt_linux::pam_service_paths paths_;
};

TEST_F(PamServiceCheck, InstalledModulesAndWhatTheLogonNeverRunsAreNoGap)
{
    // The bracketed control holds a blank, so splitting at blanks alone would take "default=bad]"
    // for the module. The last line names an installed module by its absolute path.
    write("movari", "# the shipped stack\n"
                    "auth     required    pam_unix.so nodelay   # a comment\n"
                    "account  [success=ok default=bad] pam_unix.so\n"
                    "-auth    optional    pam_gone.so\n"  // skipped when missing
                    "password required    pam_gone.so\n"  // never run by the logon
                    "session  required    pam_gone.so\n"
                    "#auth    required    pam_gone.so\n"
                    "\n"
                    "auth     sufficient  " +
                        module("pam_matrix.so") + " passdb=x\n");
    EXPECT_EQ(gaps(), std::vector<found_gap>{});
}

TEST_F(PamServiceCheck, MissingModulesOnceEachAtTheirFirstLine)
{
    const std::string file = write("movari", "auth     required    pam_sss.so\n"
                                             "account  required    pam_sss.so\n"
                                             "AUTH     required    /nowhere/pam_x.so arg\n"
                                             "account  required    pam_winbind.so \\\n"
                                             "   krb5_auth\n"
                                             "auth     required    pam_other.so\n");
    EXPECT_EQ(
        gaps(),
        (std::vector<found_gap>{
            {NT_SERVICE_MODULE_MISSING, file, 1, "pam_sss.so", module("pam_sss.so"), "libpam-sss"},
            {NT_SERVICE_MODULE_MISSING, file, 3, "/nowhere/pam_x.so", "/nowhere/pam_x.so", ""},
            {NT_SERVICE_MODULE_MISSING, file, 4, "pam_winbind.so", module("pam_winbind.so"),
             "libpam-winbind"},
            {NT_SERVICE_MODULE_MISSING, file, 6, "pam_other.so", module("pam_other.so"), ""},
        }));
}

TEST_F(PamServiceCheck, IncludesAreFollowedForTheirType)
{
    // "@include" brings in every line of a file; "include" and "substack" those of their type.
    const std::string common = write("common-auth", "auth     required    pam_krb5.so\n"
                                                    "account  required    pam_gone.so\n"
                                                    "@include deeper\n");
    // Only vendor holds this file, so "@include deeper" has to look beyond etc, while the substack
    // line below names it by its full path.
    const std::string deeper = write("deeper",
                                     "auth required pam_deep.so\n"
                                     "account required pam_deep_account.so\n",
                                     "vendor");
    // The auth include takes pam_krb5.so from common-auth and passes over its account line, so
    // pam_gone.so is not reported. deeper is reached twice, but each of its modules is listed
    // once.
    const std::string file = write("movari", "auth     include     common-auth\n"
                                             "account  substack    " +
                                                 deeper +
                                                 "\n"
                                                 "auth     include     nowhere\n"
                                                 "@include absent\n");
    EXPECT_EQ(gaps(),
              (std::vector<found_gap>{
                  {NT_SERVICE_MODULE_MISSING, common, 1, "pam_krb5.so", module("pam_krb5.so"),
                   "libpam-krb5"},
                  {NT_SERVICE_MODULE_MISSING, deeper, 1, "pam_deep.so", module("pam_deep.so"), ""},
                  {NT_SERVICE_MODULE_MISSING, deeper, 2, "pam_deep_account.so",
                   module("pam_deep_account.so"), ""},
                  {NT_SERVICE_INCLUDE_MISSING, file, 3, "nowhere",
                   (root_ / "etc" / "nowhere").string(), ""},
                  {NT_SERVICE_INCLUDE_MISSING, file, 4, "absent",
                   (root_ / "etc" / "absent").string(), ""},
              }));
}

TEST_F(PamServiceCheck, AnIncludeLoopEnds)
{
    // The include comes before the module line, so without a stop the reading would never get to
    // pam_loop.so. The one gap is that module; the loop adds none.
    write("movari", "@include movari\nauth required pam_loop.so\n");
    EXPECT_EQ(gaps().size(), 1u);
}

TEST_F(PamServiceCheck, TheServiceFileItself)
{
    EXPECT_EQ(gaps(),
              (std::vector<found_gap>{{NT_SERVICE_FILE_MISSING, (root_ / "etc" / "movari").string(),
                                       0, "movari", (root_ / "etc" / "movari").string(), ""}}));
    write("movari", "auth required pam_unix.so\n", "vendor");  // the distribution's folder
    EXPECT_EQ(gaps(), std::vector<found_gap>{});
}

}  // namespace
