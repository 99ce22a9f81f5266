// OrvoDBBackup: backup and restore of the cabinet database.
//
//   OrvoDBBackup /backup <database> <target file>
//   OrvoDBBackup /restore <backup file> <database>
//
// The last line on standard output is "exit: N" (N one digit, 0 = success);
// on failure a short reason line comes before it. Details go to standard error.

#include "DbBackup.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Goes to standard output for --help and to standard error before a usage failure, so standard
// output still ends with the exit line.
const char* const kHelp = "Usage:\n"
                          "  OrvoDBBackup /backup <database> <target file>\n"
                          "      Copies the database into the target file with SQLite's online backup,\n"
                          "      consistent while other programs write. The target is replaced only by\n"
                          "      a copy that passed its check.\n"
                          "  OrvoDBBackup /restore <backup file> <database>\n"
                          "      Checks that the backup file is an intact cabinet database (SQLite's\n"
                          "      quick check, every table and column), then copies its content straight\n"
                          "      into the database in one transaction: programs that keep the database\n"
                          "      open see the old or the new content, and a failure keeps the old one.\n"
                          "      A database SQLite cannot open is replaced as a whole and kept beside\n"
                          "      it as \"<database>.damaged\".\n"
                          "  OrvoDBBackup --help\n"
                          "\n"
                          "Output: a short reason line on failure, then a line \"exit: N\":\n"
                          "  0 success, 1 wrong command line, 2 source file missing or unreadable,\n"
                          "  3 not an intact cabinet database, 4 target cannot be written,\n"
                          "  5 copying failed (database busy, I/O error).\n"
                          "The program's exit status is N as well.\n";

// Details reach standard error only when there are any and the reason line only for a nonzero
// code; the exit line always comes last, and stdout is flushed so a pipe reading it gets the lines
// before the process ends.
int Finish(int code, const std::string& reason, const std::string& detail)
{
    if (!detail.empty())
        std::fprintf(stderr, "OrvoDBBackup: %s\n", detail.c_str());
    if (code != 0)
        std::printf("error: %s\n", reason.c_str());
    std::printf("exit: %d\n", code);
    std::fflush(stdout);
    return code;
}

} // namespace

int main(int argc, char* argv[])
{
    // Help is recognised only as the sole argument; "--help" followed by more arguments falls
    // through to the usage check.
    if (argc == 2 &&
        (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "/?"))) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    // A mode and two paths make argc 4; anything else, an unknown mode included, is result 1.
    if (argc != 4 || (std::strcmp(argv[1], "/backup") != 0 && std::strcmp(argv[1], "/restore") != 0)) {
        std::fputs(kHelp, stderr);
        return Finish(CDbBackup::RESULT_USAGE, "wrong command line", std::string());
    }

    CDbBackup backup;
    const bool isBackup = std::strcmp(argv[1], "/backup") == 0;
    const CDbBackup::Result result =
        isBackup ? backup.Backup(argv[2], argv[3]) : backup.Restore(argv[2], argv[3]);
    // The Result value is both the printed digit and the exit status: RESULT_NOT_CABINET gives
    // "exit: 3" and status 3.
    return Finish(result, backup.Reason(), backup.Detail());
}
