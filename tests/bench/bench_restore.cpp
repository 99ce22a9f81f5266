// Time of "OrvoDBBackup /restore" against "/backup" of the same database.
//   bench_restore [--runs N] [--tool PATH] [--work DIR] NAME=DATABASE...
// For each database: a working copy plays the live database (in the journal
// mode the database has); each run backs it up and restores that backup into
// it. Prints one line per database:
//   restore-NAME <restore ms> <backup ms> <restore/backup> <=2.00
// with the median of the runs. Exit status 1 when a restore takes more than
// twice its backup, 2 when a command fails.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Ceiling on restore time divided by backup time; one database whose median ratio exceeds it
// clears allMet, and main then exits with 1.
const double kGoalRatio = 2.0;

// Runs the backup command to its end; -1 when it does not report success.
qint64 timedRun(const QString& tool, const QStringList& args)
{
    // Serves both /backup and /restore. The clock starts before process.start, so the time
    // includes launching the tool. A launch that fails leaves waitForFinished false, and a crash
    // gives an abnormal exit status; both return -1.
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(tool, args);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
        std::fprintf(stderr, "%s did not finish\n", qPrintable(tool));
        return -1;
    }
    // The time is taken before the output is read, so checking the output does not count.
    const qint64 ms = clock.elapsed();
    const QByteArray output = process.readAllStandardOutput();
    // Success needs both a zero exit code and the text "exit: 0" somewhere in standard output. If
    // either is missing, the tool's output and errors are printed and -1 is returned, which main
    // treats as a failed command.
    if (process.exitCode() != 0 || !output.contains("exit: 0")) {
        std::fprintf(stderr, "%s %s failed:\n%s%s", qPrintable(tool), qPrintable(args.join(' ')),
                     output.constData(), process.readAllStandardError().constData());
        return -1;
    }
    return ms;
}

// Takes the vector by value, so sorting leaves the caller's samples alone. For an even count the
// upper middle value wins: {40, 10, 30, 20} sorts to {10, 20, 30, 40}, and index 2 gives 30.
// Callers always pass at least one value, since runs is at least 1.
qint64 median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Clears any leftover copy and its side files first, because QFile::copy does not overwrite an
// existing file. It then refuses a source whose -wal file is non-empty, since copying only the
// main file would leave out the log's pages; an absent or empty -wal passes.
bool copyDatabase(const QString& from, const QString& to)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(to + suffix);
    if (QFile::exists(from + "-wal") && QFileInfo(from + "-wal").size() > 0) {
        std::fprintf(stderr, "%s has a write-ahead log; close the program that writes it\n",
                     qPrintable(from));
        return false;
    }
    return QFile::copy(from, to);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times OrvoDBBackup /restore against /backup."));
    parser.addHelpOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("runs per database (3)"),
                                        QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption toolOption(QStringLiteral("tool"), QStringLiteral("backup command to time"),
                                        QStringLiteral("PATH"), QStringLiteral(ORVO_BIN_DIR "/OrvoDBBackup"));
    const QCommandLineOption workOption(QStringLiteral("work"),
                                        QStringLiteral("folder for the working copies (a temporary one)"),
                                        QStringLiteral("DIR"));
    parser.addOptions({runsOption, toolOption, workOption});
    parser.addPositionalArgument(QStringLiteral("NAME=DATABASE"), QStringLiteral("databases to time"));
    parser.process(app);

    // toInt gives 0 for text that is not a number, so a bad --runs falls into the help path below.
    const int runs = parser.value(runsOption).toInt();
    const QString tool = parser.value(toolOption);
    const QStringList cases = parser.positionalArguments();
    // showHelp prints the usage and exits the process with status 2, so nothing after it runs in
    // this case.
    if (runs < 1 || cases.isEmpty()) {
        parser.showHelp(2);
    }
    if (!QFileInfo(tool).isExecutable()) {
        std::fprintf(stderr, "%s is not an executable\n", qPrintable(tool));
        return 2;
    }
    // With --work, the template makes a uniquely named subfolder under DIR; without it, the empty
    // template uses the system temporary folder. Either folder is deleted with its contents when
    // work goes out of scope.
    QTemporaryDir work(parser.isSet(workOption) ? parser.value(workOption) + QStringLiteral("/bench-XXXXXX")
                                                : QString());
    if (!work.isValid()) {
        std::fprintf(stderr, "no working folder: %s\n", qPrintable(work.errorString()));
        return 2;
    }

    bool allMet = true;
    for (const QString& item : cases) {
        // section splits at the first '=' only: "big=/data/a=b.db" gives the name "big" and the
        // database "/data/a=b.db".
        const QString name = item.section(QLatin1Char('='), 0, 0);
        const QString database = item.section(QLatin1Char('='), 1);
        if (name.isEmpty() || database.isEmpty() || !QFileInfo(database).isFile()) {
            std::fprintf(stderr, "not NAME=DATABASE of an existing file: %s\n", qPrintable(item));
            return 2;
        }
        const QString live = work.filePath(name + QStringLiteral(".db"));
        const QString backup = work.filePath(name + QStringLiteral(".backup"));
        if (!copyDatabase(database, live))
            return 2;
        std::vector<qint64> backups;
        std::vector<qint64> restores;
        for (int i = 0; i < runs; ++i) {
            // Each run's backup goes to a path that does not exist yet.
            QFile::remove(backup);
            const qint64 backupMs = timedRun(tool, {QStringLiteral("/backup"), live, backup});
            // The restore runs only after a successful backup. A failed backup also leaves -1
            // here, so a failure of either command ends the program with 2.
            const qint64 restoreMs =
                backupMs < 0 ? -1 : timedRun(tool, {QStringLiteral("/restore"), backup, live});
            if (restoreMs < 0)
                return 2;
            backups.push_back(backupMs);
            restores.push_back(restoreMs);
        }
        // The copies are deleted as each database finishes, so only one database's files are in
        // the work folder at a time.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            QFile::remove(live + suffix);
            QFile::remove(backup + suffix);
        }

        const qint64 restoreMs = median(restores);
        // The backup time is raised to at least 1 ms so the ratio never divides by zero: a 0 ms
        // backup with a 3 ms restore reports backup 1 and ratio 3.00.
        const qint64 backupMs = std::max<qint64>(1, median(backups));
        const double ratio = double(restoreMs) / double(backupMs);
        // A missed goal only sets the final exit status; the loop goes on, so every database still
        // prints its line.
        allMet = allMet && ratio <= kGoalRatio;
        std::printf("restore-%s %lld %lld %.2f <=%.2f\n", qPrintable(name), static_cast<long long>(restoreMs),
                    static_cast<long long>(backupMs), ratio, kGoalRatio);
        // Flushing after each line lets a reader on a pipe see each result as its database
        // finishes.
        std::fflush(stdout);
    }
    return allMet ? 0 : 1;
}
