// bindery-cli: the command line read, the folder converted or listed, the outcome told.
#include "cli.h"

#include "conversion.h"
#include "language.h"
#include "listing.h"
#include "settings.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <optional>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace bindery::cli {

namespace {

// Thrown by apply_options and by the --init check in run(), and caught at the end of run(), which
// passes the message to its usage lambda. It has no base class, so the std::exception handler
// there would not take it: code that throws it elsewhere needs a handler of its own.
struct UsageError {
    QString message;
};

// Whether -o names neither what is there nor a book: most likely a folder mistyped or not
// made yet ("~/Books"), where a file of that name would be a book nobody finds. (A chapter's
// name in the folder is refused as such when the conversion begins.)
bool is_no_such_folder(const QString& output, const QString& folder)
{
    // A relative name is looked up from the current directory, not from the folder of text files.
    const QFileInfo target(output);
    // exists() follows a symbolic link and is false for one whose target is gone, hence
    // isSymLink() besides. The ending counts in either case, so "Book.EPUB" is a book's name
    // although no such file is there.
    if (output == u"-" || target.exists() || target.isSymLink()
        || output.endsWith(QStringLiteral(".epub"), Qt::CaseInsensitive))
        return false;
    // Compared as QFileInfo and not as strings, since absolutePath() is absolute while the folder
    // may have been typed relative. With the folder "books", "-o books/one.txt" gets false here,
    // so that it is not told as a missing folder.
    if (target.fileName().endsWith(QStringLiteral(".txt")) && QFileInfo(target.absolutePath()) == QFileInfo(folder))
        return false;
#ifdef Q_OS_WIN
    // NUL, CON, COM1: devices in every folder, which no listing shows.
    static const QRegularExpression device(QStringLiteral("^(nul|con|prn|aux|com[1-9]|lpt[1-9])(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Just the last part of the path is matched, and the optional suffix in the pattern takes
    // "nul.txt" as well as "NUL".
    if (device.match(target.fileName()).hasMatch())
        return false;
#endif
    // What is left is absent and has no .epub ending: "~/Books", but "story.pdf" too.
    return true;
}

// The options the command line gives, over `options`.
void apply_options(const QCommandLineParser& parser, const QCommandLineOption& output, const QCommandLineOption& title,
                   const QCommandLineOption& author, const QCommandLineOption& language,
                   const QCommandLineOption& identifier, const QCommandLineOption& sort,
                   const QCommandLineOption& paragraphs, const QCommandLineOption& markup,
                   const QCommandLineOption& chapters, const QCommandLineOption& chapter_pattern,
                   const QCommandLineOption& split_size, const QString& folder, convert::Options& options)
{
    // An option that was not given leaves its field alone, so what `options` holds from the
    // folder's settings file stays in effect. A refusal is thrown midway, with the fields before
    // it already changed: run() drops the object then, and another caller would have to do the
    // same.
    if (parser.isSet(output)) {
        options.output = parser.value(output);
        // Asked before the folder check, which an empty name would fail too: the user would read
        // "no such folder:" with no name after it.
        if (options.output.isEmpty())
            throw UsageError{QStringLiteral("--output needs a file name")};
        if (is_no_such_folder(options.output, folder))
            throw UsageError{QStringLiteral("no such folder: %1; give a folder that exists, or a name ending in .epub")
                                 .arg(convert::printable_name(options.output))};
    }
    // A value of spaces or control characters would be an empty element in the book, which no
    // reader takes, or a default in place of what was meant.
    auto refuse_unless_text = [](const char* option, const QString& value) {
        // The option's name without its dashes, used both for the check and at the head of the
        // message.
        const QString key = QString::fromLatin1(option);
        // The text returned is itself the verdict: empty means nothing is wrong, anything else is
        // the reason to show. language_tag_problem is read the same way further down.
        if (const QString problem = convert::empty_value_problem(key, value); !problem.isEmpty())
            throw UsageError{QStringLiteral("--%1: ").arg(key) + problem};
        // A value that trims to nothing is kept out of this test, because the message speaks of
        // control characters and would be wrong for plain spaces.
        if (!value.trimmed().isEmpty() && !convert::holds_text(value))
            throw UsageError{QStringLiteral("--%1: holds only control characters: a text is expected").arg(key)};
    };
    if (parser.isSet(title)) {
        refuse_unless_text("title", parser.value(title));
        // Stored trimmed: " My Book " becomes "My Book". For an option given twice the parser
        // returns the last value, here as for the others.
        options.title = parser.value(title).trimmed();
    }
    if (parser.isSet(identifier)) {
        refuse_unless_text("identifier", parser.value(identifier));
        options.identifier = parser.value(identifier).trimmed();
    }
    if (parser.isSet(language)) {
        refuse_unless_text("language", parser.value(language));
        // Unlike the title, the tag is stored as typed, and it is judged in that form on the next
        // line.
        options.language = parser.value(language);
        if (const QString problem = convert::language_tag_problem(options.language); !problem.isEmpty())
            throw UsageError{QStringLiteral("--language: ") + problem};
    }
    if (parser.isSet(author)) {
        refuse_unless_text("author", parser.value(author));
        // Replaces the whole list: authors named in the folder's settings file are dropped, not
        // added to. The value is one author, commas and all.
        options.authors = QStringList{parser.value(author).trimmed()};
    }
    if (parser.isSet(sort)) {
        // The names are matched exactly, letter case included: "Name" is refused, and the order in
        // `options` is then left as it was.
        const QString order = parser.value(sort);
        if (order == u"listing")
            options.sort = convert::SortOrder::Listing;
        else if (order == u"name")
            options.sort = convert::SortOrder::Name;
        else if (order == u"natural")
            options.sort = convert::SortOrder::Natural;
        else
            throw UsageError{QStringLiteral("--sort: '%1' is not one of listing, name, natural").arg(order)};
    }
    if (parser.isSet(paragraphs)) {
        // An unknown name comes back as an empty optional, so no value of the enumeration has to
        // stand for failure. The markup and chapters options are read in the same way.
        const std::optional<convert::Paragraphs> mode = convert::paragraphs_named(parser.value(paragraphs));
        if (!mode)
            throw UsageError{QStringLiteral("--paragraphs: '%1' is not one of lines, blank, single, auto")
                                 .arg(parser.value(paragraphs))};
        options.style.paragraphs = *mode;
    }
    if (parser.isSet(markup)) {
        const std::optional<convert::MarkupReading> reading = convert::markup_named(parser.value(markup));
        if (!reading)
            throw UsageError{QStringLiteral("--markup: '%1' is not one of html, text").arg(parser.value(markup))};
        options.style.markup = *reading;
    }
    if (parser.isSet(chapters)) {
        const std::optional<convert::ChapterSplit> split = convert::chapter_split_named(parser.value(chapters));
        if (!split)
            throw UsageError{
                QStringLiteral("--chapters: '%1' is not one of files, headings").arg(parser.value(chapters))};
        if (*split == convert::ChapterSplit::Headings)
            options.headings = convert::HeadingPattern();
    }
    // A pattern of one's own finds the chapters at the headings it matches.
    if (parser.isSet(chapter_pattern)) {
        if (parser.isSet(chapters) && !options.headings)
            throw UsageError{QStringLiteral("--chapter-pattern finds chapters at headings: not with --chapters files")};
        QString problem;
        // This comes after --chapters has been handled, so with "--chapters headings" as well, the
        // user's expression replaces the default HeadingPattern set there. An expression that
        // gives no pattern leaves its reason in `problem`.
        options.headings = convert::HeadingPattern::from_expression(parser.value(chapter_pattern), &problem);
        if (!options.headings)
            throw UsageError{QStringLiteral("--chapter-pattern: ") + problem};
    }
    if (parser.isSet(split_size)) {
        // The test below is on the optional, not on the number in it: a 0, which the help gives as
        // the default of one file per chapter, is a value and must not be taken for a failure.
        const std::optional<qsizetype> kb = convert::split_size_named(parser.value(split_size));
        if (!kb)
            throw UsageError{QStringLiteral("--split-size: '%1' is not %2")
                                 .arg(parser.value(split_size), QString::fromLatin1(convert::split_size_expected))};
        options.split_kb = *kb;
    }
}

// Asks about the descriptor under the stream, so a redirection to a file or a pipe gives false.
// run() uses it on standard error for the progress line and on standard output before writing a
// book there.
bool is_terminal(FILE* stream)
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

bool stdout_is_terminal()
{
    return is_terminal(stdout);
}

// A line on a terminal's standard error that says how far a long conversion is, drawn over
// itself and erased once it ends: only where the work lasts (BINDERY_PROGRESS_AFTER_MS, 1000 by
// default), never where standard error is not a terminal, so that scripts and logs read what
// they always read.
class ProgressLine {
public:
    // Keeps a reference to the stream, which must outlive this object. The clock starts here, so
    // both the delay and the speed shown count from construction: make it just before the work
    // begins.
    ProgressLine(QTextStream& err, const QString& program) : err_(err), program_(program)
    {
        bool ok = false;
        const int after = qEnvironmentVariableIntValue("BINDERY_PROGRESS_AFTER_MS", &ok);
        // Unset, not a number or negative gives 1000. A 0 is accepted and draws at the first
        // report.
        after_ = ok && after >= 0 ? after : 1000;
        clock_.start();
    }
    // Ending the object's life is enough to clear the terminal, which is what lets run() rely on
    // scope and on reset() when a conversion throws.
    ~ProgressLine() { erase(); }
    // A copy would have its own drawn_ and would erase the line a second time, over whatever had
    // been written since.
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Reads and writes the drawing state without a lock, so reports have to come one at a time.
    void show(const convert::Progress& p)
    {
        const qint64 now = clock_.elapsed();
        // Silent until the delay is over, then at most one drawing per 100 ms, except that a
        // report with all files done is drawn at once. With the default delay, reports at 400,
        // 1000, 1050 and 1100 ms draw at 1000 and 1100.
        if (now < after_ || (drawn_ && now - drawn_at_ < 100 && p.files_done < p.files))
            return;
        const double mb = 1024.0 * 1024.0;
        // With a delay of 0 the first report can come at 0 ms; the floor of one millisecond keeps
        // the speed below from dividing by zero.
        const double seconds = std::max(0.001, double(now) / 1000);
        // The carriage return goes back to the start of the row, and the escape at the end clears
        // what a longer earlier text left to the right. The speed is the average since the start:
        // 5242880 bytes after 2000 ms show as 5.0 MB and 2.5 MB/s.
        err_ << '\r' << program_ << ": "
             << QStringLiteral("%1 of %2 files, %3 of %4 MB, %5 MB/s")
                    .arg(p.files_done)
                    .arg(p.files)
                    .arg(double(p.bytes_done) / mb, 0, 'f', 1)
                    .arg(double(p.bytes) / mb, 0, 'f', 1)
                    .arg(double(p.bytes_done) / mb / seconds, 0, 'f', 1)
             << "\x1b[K";
        // There is no line end to go by, and QTextStream holds text back in its buffer: without
        // the flush the line would show late or in a burst.
        err_.flush();
        drawn_ = true;
        drawn_at_ = now;
    }
    // Before anything else is written to the terminal.
    void erase()
    {
        // Nothing drawn, nothing written: a short conversion sends no escape to the terminal, and
        // a second call, as from the destructor, has no effect.
        if (!drawn_)
            return;
        err_ << "\r\x1b[K";
        err_.flush();
        drawn_ = false;
    }

private:
    QTextStream& err_;
    QString program_;
    QElapsedTimer clock_;
    qint64 after_ = 1000;
    bool drawn_ = false;
    // In milliseconds of clock_, and of meaning only while drawn_ is true.
    qint64 drawn_at_ = 0;
};

// The command line's options, as the parser reads them.
struct CommandLine {
    // Must stay the first member: members are initialised in the order they are declared, and help
    // and version below call this parser to make themselves.
    QCommandLineParser parser;
    // addHelpOption() registers the option as it returns it, as addVersionOption() does, so
    // neither is in the list the constructor adds.
    QCommandLineOption help = parser.addHelpOption();
    QCommandLineOption version = parser.addVersionOption();
    // Two names for one option: isSet() and value() answer alike for -o and --output.
    QCommandLineOption output{
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Write the book to FILE instead (into a folder: FILE/output.epub; -: standard output)."),
        QStringLiteral("FILE")};
    QCommandLineOption title{QStringLiteral("title"), QStringLiteral("The book's title (default: Merged Text Files)."),
                             QStringLiteral("TEXT")};
    QCommandLineOption author{QStringLiteral("author"), QStringLiteral("The book's author (default: none)."),
                              QStringLiteral("NAME")};
    QCommandLineOption language{QStringLiteral("language"),
                                QStringLiteral("The book's language, a BCP 47 tag (default: en)."),
                                QStringLiteral("TAG")};
    QCommandLineOption identifier{QStringLiteral("identifier"),
                                  QStringLiteral("The book's unique identifier (default: a urn:uuid: of its own, "
                                                 "made from the folder's name and the title)."),
                                  QStringLiteral("ID")};
    QCommandLineOption sort{QStringLiteral("sort"),
                            QStringLiteral("Chapter order: natural (as file managers show the folder, Chapter 2 "
                                           "before Chapter 10, the default), name, or listing (as the file system "
                                           "lists the folder)."),
                            QStringLiteral("ORDER")};
    QCommandLineOption paragraphs{
        QStringLiteral("paragraphs"),
        QStringLiteral("How lines become paragraphs: lines (each line end a line break, the default), blank (a "
                       "blank line ends a paragraph), single (each line is a paragraph), or auto (as each "
                       "chapter's lines look). Except with lines, a line of only ***, * * *, # or ~~~ is a scene "
                       "break."),
        QStringLiteral("MODE")};
    QCommandLineOption markup{QStringLiteral("markup"),
                              QStringLiteral("html (tags a book keeps are markup, the default) or text (every "
                                             "< and & is read as written)."),
                              QStringLiteral("READING")};
    QCommandLineOption chapters{
        QStringLiteral("chapters"),
        QStringLiteral("files (each file a chapter, the default) or headings (a chapter also begins at each line "
                       "inside a file that reads as a chapter heading: Chapter 12, CHAPTER XII., Part One, "
                       "Prologue, a roman numeral alone; the short line under it joins its title)."),
        QStringLiteral("SPLIT")};
    QCommandLineOption chapter_pattern{
        QStringLiteral("chapter-pattern"),
        QStringLiteral("Find chapters at the lines that this regular expression matches whole, letter case "
                       "aside (for other languages and styles: 'Kapitel \\d+')."),
        QStringLiteral("REGEX")};
    QCommandLineOption split_size{
        QStringLiteral("split-size"),
        QStringLiteral("Write a chapter whose file in the book is larger than KB kilobytes as several files, cut "
                       "between paragraphs (260 suits e-ink readers; default: 0, each chapter one file)."),
        QStringLiteral("KB")};
    // No value name is given here or for --list, which makes them plain switches; the options
    // above name one and so require a value.
    QCommandLineOption init{QStringLiteral("init"),
                            QStringLiteral("Write nothing but a commented book.yaml into FOLDER, the folder's "
                                           "own settings (title, author, a new identifier...), which the "
                                           "window and bindery-cli read; never over one that is there.")};
    QCommandLineOption list{QStringLiteral("list"),
                            QStringLiteral("Write nothing: list the chapters in the order the book would have "
                                           "them, with what the conversion will do to each.")};

    CommandLine()
    {
        parser.setApplicationDescription(
            QStringLiteral("Merges every .txt file of FOLDER into one EPUB 3 book, one chapter per file, titled by\n"
                           "the file's first line, and writes it as output.epub in FOLDER."));
        // Declaring a member above does not make it known to the parser: one left out of this list
        // would be refused on the command line as unknown.
        parser.addOptions({output, title, author, language, identifier, sort, paragraphs, markup, chapters,
                           chapter_pattern, split_size, init, list});
        // This only describes FOLDER in the help text. The parser accepts any number of positional
        // arguments, so folder_to_read and run() each check that there is exactly one.
        parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("The folder of text files."));
    }
};

}  // namespace

// Parses the arguments on its own and prints nothing: an empty result covers every case without a
// folder to read, and run(), given the same arguments, is what tells the user of an error.
QString folder_to_read(const QStringList& arguments)
{
    CommandLine command_line;
    QCommandLineParser& parser = command_line.parser;
    // What fails to parse, asks for help or the version, or writes only the settings file,
    // reads no picture.
    if (!parser.parse(arguments) || parser.isSet(command_line.help) || parser.isSet(command_line.version)
        || parser.isSet(command_line.init) || parser.positionalArguments().size() != 1)
        return QString();
    return parser.positionalArguments().front();
}

// Works in stages: parse, answer --help or --version, require one folder, try the options on a
// blank Options, then do one of --init, --list or the conversion. From the folder on, the work is
// inside one try block, whose handlers turn a failure into a message and an exit status.
int run(const QStringList& arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Named as invoked, as other tools name themselves.
    const QString invoked = arguments.isEmpty() ? QString() : QFileInfo(arguments.front()).fileName();
    // The fallback serves an empty argument list, and a first argument with no file name in it.
    const QString program = invoked.isEmpty() ? QStringLiteral("bindery-cli") : convert::printable_name(invoked);

    CommandLine command_line;
    // References, not a structured binding: the lambdas below capture them, which clang before 16
    // refuses for a binding.
    QCommandLineParser& parser = command_line.parser;
    const QCommandLineOption& help = command_line.help;
    const QCommandLineOption& version = command_line.version;
    const QCommandLineOption& output = command_line.output;
    const QCommandLineOption& title = command_line.title;
    const QCommandLineOption& author = command_line.author;
    const QCommandLineOption& language = command_line.language;
    const QCommandLineOption& identifier = command_line.identifier;
    const QCommandLineOption& sort = command_line.sort;
    const QCommandLineOption& paragraphs = command_line.paragraphs;
    const QCommandLineOption& markup = command_line.markup;
    const QCommandLineOption& chapters = command_line.chapters;
    const QCommandLineOption& chapter_pattern = command_line.chapter_pattern;
    const QCommandLineOption& split_size = command_line.split_size;
    const QCommandLineOption& init = command_line.init;
    const QCommandLineOption& list = command_line.list;

    // Returns the exit status, so that a caller can write the message and leave run() in one
    // statement. The message may quote what was typed, hence printable_text.
    auto usage = [&](const QString& message) {
        err << program << ": error: " << convert::printable_text(message) << '\n'
            << "Try '" << program << " --help' for more information.\n";
        err.flush();
        return usage_error;
    };

    // parse() and not process(), which would print its own message and end the program. As it
    // comes first, an unknown option is an error even beside --help.
    if (!parser.parse(arguments))
        return usage(parser.errorText());
    if (parser.isSet(help)) {
        out << parser.helpText();
        return success;
    }
    if (parser.isSet(version)) {
        out << program << ' ' << QCoreApplication::applicationVersion() << '\n';
        return success;
    }
    const QStringList folders = parser.positionalArguments();
    // A folder name with a space, left unquoted, arrives as two arguments and is told as "one
    // FOLDER only, 2 given".
    if (folders.size() != 1)
        return usage(folders.isEmpty() ? QStringLiteral("no FOLDER given")
                                       : QStringLiteral("one FOLDER only, %1 given").arg(folders.size()));
    // Bound outside the try block because the out-of-memory handler below names the folder.
    const QString& folder = folders.front();
    try {
        // One lambda for both uses, so that the options checked at first and those put over the
        // folder's settings cannot differ.
        auto apply = [&](convert::Options& options) {
            apply_options(parser, output, title, author, language, identifier, sort, paragraphs, markup, chapters,
                          chapter_pattern, split_size, folder, options);
        };
        // What is not a setting would be lost in silence with --init: the file holds settings only.
        for (const auto& [option, name] : {std::pair{&output, "-o (--output)"}, std::pair{&list, "--list"}})
            if (parser.isSet(init) && parser.isSet(*option))
                throw UsageError{QStringLiteral("%1 is not a setting: --init writes only the folder's settings")
                                     .arg(QString::fromLatin1(name))};
        // Holds the defaults and the typed options, nothing of the folder's. --init writes its
        // template from it; otherwise it serves for the check alone.
        convert::Options checked;
        apply(checked);  // a usage error is told before any file is read
        // The settings the options give, named as the settings file names them.
        QStringList from_options;
        // --output, --init and --list are absent, as they are not settings. A new option that is
        // also a setting has to be added here, or the template and the printed settings will not
        // count it as given on the command line.
        const std::pair<const char*, const QCommandLineOption*> named[] = {{"title", &title},
                                                                           {"author", &author},
                                                                           {"language", &language},
                                                                           {"identifier", &identifier},
                                                                           {"sort", &sort},
                                                                           {"paragraphs", &paragraphs},
                                                                           {"chapters", &chapters},
                                                                           {"chapter-pattern", &chapter_pattern},
                                                                           {"split-size", &split_size},
                                                                           {"markup", &markup}};
        for (const auto& [key, option] : named)
            if (parser.isSet(*option))
                from_options << QString::fromLatin1(key);
        // A pattern alone already makes apply_options split at headings, so the chapters setting
        // counts as given too. The contains() test avoids naming it twice when --chapters was
        // typed as well.
        if (parser.isSet(chapter_pattern) && !from_options.contains(QStringLiteral("chapters")))
            from_options << QStringLiteral("chapters");
        if (parser.isSet(init)) {
            const QString path = convert::write_settings_template(folder, checked, from_options);
            // Asked for once the file is written, so it can only warn: the status stays success.
            const QString note = convert::language_tag_note(convert::canonical_language_tag(checked.language));
            if (!note.isEmpty())
                err << program << ": warning: " << convert::printable_text(note) << '\n';
            out << "wrote " << convert::printable_name(path) << '\n';
            return success;
        }
        // The folder's settings file, then the options over it.
        convert::SettingsFile settings;
        // Also fills `settings`, which the listing uses to tell where a value came from. If
        // book.yaml gives a title and an author, and --title is typed, the typed title wins and
        // the file's author stays.
        convert::Options options = convert::folder_options(folder, &settings);
        options.elsewhere = QStringLiteral("give -o");
        apply(options);
        auto warn = [&](const QStringList& warnings) {
            for (const QString& warning : warnings)
                err << program << ": warning: " << convert::printable_text(warning) << '\n';
        };
        if (parser.isSet(list)) {
            warn(options.warnings);
            QString identifier_origin = QStringLiteral("from the folder's name and the title");
            if (parser.isSet(identifier))
                identifier_origin = QStringLiteral("--identifier");
            else if (settings.lines.contains(QStringLiteral("identifier")))
                identifier_origin = QStringLiteral("%1, line %2")
                                        .arg(QString::fromUtf16(convert::settings_file_name))
                                        .arg(settings.lines[QStringLiteral("identifier")]);
            // Kept until the settings have been printed too: the listing decides the exit status,
            // not the printing after it.
            const int status =
                print_listing(out, convert::inspect_folder(folder, options), options.sort, identifier_origin);
            // With a settings file, what is in effect and whence; without one, the options
            // are what was typed, and the listing is as it always was.
            if (settings.found)
                print_settings(out, options, settings, from_options);
            return status;
        }
        // A book's bytes in a terminal are garbage on the screen, and can set the terminal's
        // modes: refused, as gzip refuses.
        if (options.output == u"-" && stdout_is_terminal()) {
            err << program << ": error: not writing a book to a terminal: redirect it, or give -o FILE\n";
            return failure;
        }
        // Declared outside the block below because its warnings and output are read after the
        // progress line is gone.
        convert::Outcome outcome;
        {
            // Declared before `watch`, whose callback refers to it, so that it is destroyed after
            // it. It stays empty when standard error is not a terminal, and no callback is set
            // then.
            std::optional<ProgressLine> line;
            convert::Watch watch;
            if (is_terminal(stderr)) {
                line.emplace(err, program);
                // Captures the optional by reference and dereferences it unchecked: it must hold a
                // ProgressLine for as long as the conversion can report.
                watch.progress = [&line](const convert::Progress& p) { line->show(p); };
            }
            try {
                outcome = convert::convert_folder(folder, options, watch);
            } catch (const Error&) {
                // Has to come before the warnings, which would otherwise start on the row where
                // the progress text stands. On an empty optional it does nothing.
                line.reset();
                warn(options.warnings);  // what the settings said, which a success tells with its own
                throw;
            }
        }  // the line is erased, also when the conversion fails
        // Every warning of the conversion, as the window tells them.
        warn(outcome.warnings);
        // With the book on standard output, the message must not mix into it.
        (outcome.output == u"-" ? err : out) << QString::fromUtf16(convert::success_message) << '\n';
    } catch (const UsageError& e) {
        // The handlers are tried in the order written. std::bad_alloc derives from std::exception,
        // so its handler must stay above that one to be reached.
        return usage(e.message);
    } catch (const Error& e) {
        err << program << ": error: " << convert::printable_message(e) << '\n';
        return failure;
    } catch (const std::bad_alloc&) {
        // Out of memory outside any chapter's work: the folder's conversion failed.
        err << program << ": error: " << convert::printable_name(folder) << ": " << out_of_memory() << '\n';
        return failure;
    } catch (const std::exception& e) {
        // what() gives bytes, read here in the local 8-bit encoding and then made printable like
        // the other messages.
        err << program << ": error: " << convert::printable_text(QString::fromLocal8Bit(e.what())) << '\n';
        return failure;
    }
    // Reached only by a finished conversion: help, version, --init and --list have returned above.
    return success;
}

}  // namespace bindery::cli
