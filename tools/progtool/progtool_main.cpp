// progtool: reads the radio's information and configuration tables over the
// serial programming protocol, on a pseudo-terminal, a TCP port or a serial
// device.
//
//   progtool --connect tcp:127.0.0.1:5810 info
//   progtool --connect pty:/dev/pts/5 [--text] [--raw] tables|fields|read DB TABLE|crc DB TABLE|write DB TABLE FILE|dump DIR|auth KEYFILE
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/tool_help.h"
#include "tools/progtool/progtool.h"

namespace {

using progtool::Answer;
using progtool::Bytes;

// State of one session with the radio, passed by reference from main through every step: Connect
// fills fd, Synchronise waits for the session to be ready, and Exchange then sends one command and
// reads its answer. The commands are built from Exchange calls, with Check turning error frames
// into messages. One command is outstanding at a time, because an answer is recognised by nothing
// but the prompt that ends it.
struct Link {
    int fd = -1;
    bool binary = true;
    bool raw = false;
    // The longest wait for the next byte, not for a whole answer: the read loops poll again before
    // each byte, so a long stream may take far more than 10 seconds in total.
    int timeout_ms = 10000;
    // 0 means the option was not given. main refuses a --baud text that converts to 0, so the two
    // cases cannot be confused.
    uint32_t baud = 0;    // --baud: asked of the radio with "g" before the command
    // Counted up by ReadStream and reported by Dump.
    uint64_t blocks = 0;  // streamed blocks read
};

// B0 stands for "no termios constant here". main rejects such a rate, except 28800, and SetBaud
// leaves the device's own rate alone when it gets B0.
speed_t SpeedOf(uint32_t baud) {
    switch (baud) {
        case 19200: return B19200;
        case 115200: return B115200;
        case 460800: return B460800;
        default: return B0;
    }
}

// "g": the radio answers at the old rate and changes 50 ms later; a serial
// device follows.
bool SetBaud(Link& link);

// Opens the link and leaves the descriptor in link->fd. A spec that does not start with "tcp:" is
// a device path, with an optional "pty:" taken off, so "pty:/dev/pts/5" opens /dev/pts/5 and
// "/dev/ttyS0" is opened as it stands. On false, error holds a message without the "progtool: "
// prefix, which main adds.
bool Connect(const std::string& spec, Link* link, std::string* error) {
    if (spec.rfind("tcp:", 0) == 0) {
        const std::string rest = spec.substr(4);
        const size_t colon = rest.rfind(':');
        if (colon == std::string::npos) {
            *error = "tcp:HOST:PORT expected";
            return false;
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(std::atoi(rest.substr(colon + 1).c_str())));
        // inet_pton takes a dotted IPv4 address and does no name lookup, so a host name such as
        // "localhost" ends here as a bad address.
        if (inet_pton(AF_INET, rest.substr(0, colon).c_str(), &a.sin_addr) != 1) {
            *error = "bad address " + rest.substr(0, colon);
            return false;
        }
        link->fd = socket(AF_INET, SOCK_STREAM, 0);
        if (link->fd < 0 || connect(link->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            *error = "cannot connect to " + rest;
            return false;
        }
        return true;
    }
    std::string path = spec.rfind("pty:", 0) == 0 ? spec.substr(4) : spec;
    // O_NOCTTY keeps the opened terminal from becoming this process's controlling terminal, where
    // bytes from the radio could act as job control.
    link->fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (link->fd < 0) {
        *error = "cannot open " + path;
        return false;
    }
    termios t{};
    // A descriptor that is no terminal fails tcgetattr and is used as it is. For a terminal, raw
    // mode is essential: echo, line buffering or CR/NL translation would change the 0x0D that ends
    // a command and corrupt binary frames. 19200 is the rate the session starts at; SetBaud may
    // raise it later.
    if (tcgetattr(link->fd, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B19200);
        cfsetospeed(&t, B19200);
        tcsetattr(link->fd, TCSANOW, &t);
    }
    return true;
}

// Goes to standard error so that --raw can be combined with redirecting a command's real output.
void ShowRaw(const char* dir, const Bytes& bytes) {
    std::fprintf(stderr, "%s", dir);
    for (uint8_t b : bytes) std::fprintf(stderr, " %02X", b);
    std::fprintf(stderr, "\n");
}

// Drops whatever is waiting (the prompt of the open, an earlier answer);
// true when a prompt was among it.
bool DrainPrompts(Link& link) {
    pollfd p{link.fd, POLLIN, 0};
    uint8_t buf[256];
    bool prompt = false;
    // The 300 ms start again after each read, so the loop ends once the line has been quiet that
    // long. Each call therefore costs at least 300 ms, unless the link fails or closes.
    while (poll(&p, 1, 300) > 0) {
        const ssize_t n = read(link.fd, buf, sizeof buf);
        if (n <= 0) break;
        if (link.raw) ShowRaw("<<", Bytes(buf, buf + n));
        for (ssize_t i = 0; i < n; ++i) prompt = prompt || buf[i] == progtool::kPrompt;
    }
    return prompt;
}

// Waits until the radio's session is open before the first command. The
// session sends its prompt when it opens; a tool connected while the radio
// still starts would otherwise take that prompt for the answer to its
// command. With no prompt waiting, an empty line (answered by a prompt
// alone) is sent and its prompt awaited; a second prompt, the open's, is
// dropped with it.
bool Synchronise(Link& link) {
    if (DrainPrompts(link)) return true;
    const uint8_t cr = 0x0D;
    if (link.raw) ShowRaw(">>", Bytes{cr});
    if (write(link.fd, &cr, 1) != 1) return false;
    pollfd p{link.fd, POLLIN, 0};
    // Bytes before the prompt are thrown away. They are read one at a time so that the loop stops
    // exactly at the prompt, and what follows is left to DrainPrompts.
    for (;;) {
        if (poll(&p, 1, link.timeout_ms) <= 0) {
            std::cerr << "progtool: the radio does not answer (no prompt)\n";
            return false;
        }
        uint8_t b = 0;
        if (read(link.fd, &b, 1) != 1) return false;
        if (link.raw) ShowRaw("<<", Bytes{b});
        if (b == progtool::kPrompt) break;
    }
    DrainPrompts(link);
    return true;
}

// Sends one command and collects its answer up to the prompt. True means that a complete answer
// arrived, not that the radio accepted the command: an error frame still returns true, and callers
// pass the answer to Check or look at Error() themselves. False means the link failed or went
// silent; a message has been printed and answer is unchanged.
bool Exchange(Link& link, const std::string& name, uint8_t code, const Bytes& payload, Answer* answer) {
    const Bytes line = progtool::EncodeCommand(name, code, payload, link.binary);
    if (link.raw) ShowRaw(">>", line);
    // A short write counts as a lost link. Sending the rest later is not attempted, since the
    // radio may already hold part of the line.
    if (write(link.fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        std::cerr << "progtool: cannot send \"" << name << "\": the link to the radio is gone\n";
        return false;
    }
    progtool::AnswerParser parser(link.binary);
    Bytes seen;
    for (;;) {
        pollfd p{link.fd, POLLIN, 0};
        if (poll(&p, 1, link.timeout_ms) <= 0) {
            std::cerr << "progtool: no prompt after \"" << name << "\"\n";
            return false;
        }
        uint8_t b = 0;
        // Reading a single byte per call means nothing after the prompt is consumed, so no
        // leftover has to be carried into the next Exchange.
        if (read(link.fd, &b, 1) != 1) {
            std::cerr << "progtool: no answer after \"" << name << "\": the link to the radio closed\n";
            return false;
        }
        seen.push_back(b);
        if (parser.Feed(b)) break;
    }
    if (link.raw) ShowRaw("<<", seen);
    *answer = parser.answer();
    return true;
}

// Reports the first 162 or 163 frame of the answer; error 0 in it passes as success. Callers that
// want a special message for one code test a.Error() before calling this.
bool Check(const Answer& a, const char* what) {
    if (const uint32_t e = a.Error()) {
        std::cerr << "progtool: " << what << " answered error " << e << ": " << progtool::ErrorMeaning(e) << "\n";
        return false;
    }
    return true;
}

// Sends the rate as four bytes, most significant first, with bit 7 of the first one set. For
// 115200 (0x0001C200) the payload is 80 01 C2 00.
bool SetBaud(Link& link) {
    const uint32_t b = link.baud;
    // Bit 7 of the first byte: no checksum follows.
    const Bytes rate = {static_cast<uint8_t>(0x80 | (b >> 24)), static_cast<uint8_t>(b >> 16),
                        static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(b)};
    Answer a;
    if (!Exchange(link, "g", 147, rate, &a) || !Check(a, "g")) return false;
    termios t{};
    // The host side changes after the answer to "g" was read, because that answer still comes at
    // the old rate. Over TCP tcgetattr fails and there is no rate to change.
    if (tcgetattr(link.fd, &t) == 0 && SpeedOf(b) != B0) {
        cfsetispeed(&t, SpeedOf(b));
        cfsetospeed(&t, SpeedOf(b));
        tcsetattr(link.fd, TCSANOW, &t);
    }
    // 100 ms, twice the radio's 50 ms delay, so that the next command is not sent while the radio
    // is still at the old rate.
    usleep(100000);
    return true;
}

// The choice is kept by the radio: the "r", "c" and "w" commands that follow carry a table number
// but no database. Callers therefore select before reading the table list, and Dump selects again
// for each database. db travels as one byte, which is why main limits it to 0xFF.
bool SelectDatabase(Link& link, uint32_t db) {
    Answer a;
    if (!Exchange(link, "p", 145, {static_cast<uint8_t>(db)}, &a)) return false;
    if (a.Error() == 14) {
        std::cerr << "progtool: the radio has no database " << db << " (databases 0 to 3)\n";
        return false;
    }
    return Check(a, "p");
}

using progtool::FieldEntry;
using progtool::TableEntry;

// Reads one table of the selected database as a single joined byte stream. On false data is left
// untouched, and the message has already been printed by Exchange or Check.
bool ReadStream(Link& link, uint32_t table, Bytes* data) {
    Answer a;
    if (!Exchange(link, "r", 133, {static_cast<uint8_t>(table)}, &a) || !Check(a, "r")) return false;
    *data = progtool::StreamData(a, 1);
    // Code 161 marks a streamed block; other frames in the answer do not count.
    for (const progtool::Frame& f : a.frames) link.blocks += f.code == 161 ? 1 : 0;
    return true;
}

// Table 1 lists the tables of the selected database, so the result is valid until another
// SelectDatabase.
bool Tables(Link& link, std::vector<TableEntry>* out) {
    Bytes data;
    if (!ReadStream(link, 1, &data)) return false;
    *out = progtool::DecodeTables(data);
    return true;
}

// Table 2 holds the fields of all the database's tables in one list. Callers pick out the entries
// with their table number and keep their order, since the decoded values are indexed by position
// in that list.
bool Fields(Link& link, std::vector<FieldEntry>* out) {
    Bytes data;
    if (!ReadStream(link, 2, &data)) return false;
    *out = progtool::DecodeFields(data);
    return true;
}

// Reads table 0 without selecting a database. The records carry no name the code uses, so a record
// is named by its place in the answer.
int Info(Link& link) {
    Answer a;
    if (!Exchange(link, "r", 133, {0}, &a) || !Check(a, "r 00")) return 1;
    static const char* const kNames[] = {"board",   "build",   "layouts", "capacity", "hardware", "serial", "ports",
                                         "name",    "product", "factory", "version",  "digest",   "status"};
    size_t index = 0;
    for (const progtool::Frame& f : a.frames) {
        // A block needs at least the three leading bytes that are cut off below. A frame skipped
        // here does not advance index, so the names stay aligned with the records that are
        // printed.
        if (f.code != 161 || f.data.size() < 3) continue;
        const Bytes d(f.data.begin() + 3, f.data.end());
        std::cout << (index < 13 ? kNames[index] : "record") << " ";
        // Records 3, 11 and 12 (capacity, digest, status) are printed as hex digits, the others as
        // text. A change in the order of kNames has to be carried over to these numbers.
        bool text = index != 3 && index != 11 && index != 12;
        if (text) {
            std::cout << std::string(d.begin(), d.end());
        } else {
            for (uint8_t b : d) std::printf("%02X", b);
            std::fflush(stdout);
        }
        std::cout << "\n";
        ++index;
    }
    if (index == 0) {
        std::cerr << "progtool: the radio sent no information records\n";
        return 1;
    }
    return 0;
}

// A table as every message and listing names it: "0x01F3" (database 1,
// table 0xF3), the form of the configuration text's "table" lines.
std::string TableName(uint32_t db, uint32_t table) {
    char id[16];
    // The masks keep both parts at two digits, so the result is six characters and fits the
    // buffer.
    std::snprintf(id, sizeof id, "0x%02X%02X", db & 0xFF, table & 0xFF);
    return id;
}

// Prints one line per record and field, "record.field: values". For example "0.3: 7 9" is field 3
// of record 0 with two elements.
int ReadTable(Link& link, uint32_t db, uint32_t table) {
    if (!SelectDatabase(link, db)) return 1;
    std::vector<TableEntry> tables;
    std::vector<FieldEntry> fields;
    if (!Tables(link, &tables) || !Fields(link, &fields)) return 1;
    const TableEntry* t = nullptr;
    for (const TableEntry& e : tables) {
        if (e.table == table) t = &e;
    }
    if (t == nullptr) {
        std::cerr << "progtool: database " << db << " has no table " << TableName(db, table) << "\n";
        return 1;
    }
    std::vector<FieldEntry> layout;
    for (const FieldEntry& f : fields) {
        if (f.table == table) layout.push_back(f);
    }
    Bytes data;
    if (!ReadStream(link, table, &data)) return 1;
    progtool::TableValues values;
    // The values are printed before this result is used: a stream that does not fit the layout
    // still shows what was put into values, and the exit code 1 tells that it is not whole.
    const bool whole = progtool::DecodeTable(data, *t, layout, &values);
    for (size_t record = 0; record < values.size(); ++record) {
        for (size_t i = 0; i < layout.size(); ++i) {
            std::cout << record << "." << layout[i].field << ":";
            for (uint32_t v : values[record][i]) std::cout << " " << v;
            std::cout << "\n";
        }
    }
    return whole ? 0 : 1;
}

// Writes one table from its configuration text (the lines "dump" writes for
// it; what the text does not assign is 0): "p", "b", the "w" blocks, "e".
// The radio commits the whole table or nothing.
int WriteTable(Link& link, uint32_t db, uint32_t table, const std::string& file, bool force) {
    std::ifstream in(file);
    if (!in) {
        std::cerr << "progtool: cannot read " << file << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    // What the text does not assign is written as 0: a text that assigns
    // nothing (an empty file, a wrong one) would zero the whole table.
    if (!force && !progtool::TextAssigns(text.str())) {
        std::cerr << "progtool: " << file << " assigns no field: writing it sets every field of table "
                  << TableName(db, table) << " to 0; give --force to write it so\n";
        return 2;
    }
    if (!SelectDatabase(link, db)) return 1;
    std::vector<TableEntry> tables;
    std::vector<FieldEntry> fields;
    if (!Tables(link, &tables) || !Fields(link, &fields)) return 1;
    const TableEntry* t = nullptr;
    for (const TableEntry& e : tables) {
        if (e.table == table) t = &e;
    }
    // Tables 1 and 2 are the listings that Tables and Fields read, and 0 is the information that
    // Info reads. They are refused with the same message as a missing table.
    if (t == nullptr || table <= 2) {
        std::cerr << "progtool: database " << db << " has no table " << TableName(db, table) << "\n";
        return 1;
    }
    std::vector<FieldEntry> layout;
    for (const FieldEntry& f : fields) {
        if (f.table == table) layout.push_back(f);
    }
    progtool::TableValues values;
    std::string error;
    if (!progtool::ParseTableText(text.str(), db, *t, layout, &values, &error)) {
        std::cerr << "progtool: " << file << ": " << error << "\n";
        return 1;
    }
    const Bytes stream = progtool::EncodeTable(layout, values);
    // The radio commits the table at "e": with the link lost after the
    // update began, the tool cannot know whether it did.
    const auto unknown = [&] {
        std::cerr << "progtool: the table " << TableName(db, table)
                  << " may or may not be written: read it back (progtool ... read " << TableName(db, table)
                  << ")\n";
        return 1;
    };
    Answer a;
    // A failed Exchange and a refused command differ: without an answer the state of the table is
    // unknown, while an error frame is a definite refusal that Check reports.
    if (!Exchange(link, "b", 128, {}, &a)) return unknown();
    if (!Check(a, "b")) return 1;
    // The blocks carry running sequence numbers, so they go out in the order WriteBlocks returns
    // them, and each waits for its prompt before the next is sent.
    for (const Bytes& block : progtool::WriteBlocks(table, stream)) {
        if (!Exchange(link, "w", 137, block, &a)) return unknown();
        if (!Check(a, "w")) {
            // "a" takes the place of "e", so the commit is not requested. The error was already
            // printed, hence the result of this exchange is ignored and the exit code is 1 either
            // way.
            Exchange(link, "a", 130, {}, &a);
            return 1;
        }
    }
    // Errors of the last block come before the prompt of "e".
    if (!Exchange(link, "e", 129, {}, &a)) return unknown();
    if (!Check(a, "e")) return 1;
    std::cout << stream.size() << " bytes written to table " << TableName(db, table) << "\n";
    return 0;
}

// Every table of the four databases as one configuration text,
// DIR/radio.cfg, which the codeplug tool builds back into the same images.
int Dump(Link& link, const std::string& dir) {
    std::ostringstream text;
    text << "# Configuration databases 0-3 read from the radio (codeplug text; see tools/codeplug/FORMAT.md).\n";
    size_t tables_read = 0;
    for (uint32_t db = 0; db < 4; ++db) {
        std::vector<TableEntry> tables;
        std::vector<FieldEntry> fields;
        if (!SelectDatabase(link, db) || !Tables(link, &tables) || !Fields(link, &fields)) return 1;
        text << "\n# ---- database " << db << "\n";
        for (const TableEntry& t : tables) {
            std::vector<FieldEntry> layout;
            for (const FieldEntry& f : fields) {
                if (f.table == t.table) layout.push_back(f);
            }
            progtool::TableValues values;
            // A table without entries or fields has no stream to ask for. values stays empty and
            // the table still gets its place in the text and in the count.
            if (t.entries != 0 && !layout.empty()) {
                Bytes data;
                if (!ReadStream(link, t.table, &data)) return 1;
                if (!progtool::DecodeTable(data, t, layout, &values)) {
                    std::cerr << "progtool: table " << TableName(db, t.table) << ": stream does not fit its layout\n";
                    return 1;
                }
            }
            text << progtool::TableText(db, t, layout, values);
            ++tables_read;
        }
    }
    const std::string path = dir + "/radio.cfg";
    // The result is ignored because the directory may well exist already. If it could not be made,
    // opening the file below fails and is reported there. Just the last path component is created,
    // not its parents.
    mkdir(dir.c_str(), 0777);
    std::ofstream out(path);
    out << text.str();
    if (!out) {
        std::cerr << "progtool: cannot write " << path << "\n";
        return 1;
    }
    std::cout << tables_read << " tables written to " << path << " (" << link.blocks << " blocks)\n";
    return 0;
}

// Prints the checksum as eight hex digits in the order the radio sent the bytes: data 01 2A 00 FF
// prints 012A00FF. Error 4 gets its own message naming the table; other errors go through Check.
int Crc(Link& link, uint32_t db, uint32_t table) {
    if (!SelectDatabase(link, db)) return 1;
    Answer a;
    if (!Exchange(link, "c", 148, {static_cast<uint8_t>(table)}, &a)) return 1;
    if (a.Error() == 4) {
        std::cerr << "progtool: database " << db << " has no table " << TableName(db, table) << "\n";
        return 1;
    }
    if (!Check(a, "c")) return 1;
    for (const progtool::Frame& f : a.frames) {
        if (f.code == 160 && f.data.size() == 4) {
            std::printf("%02X%02X%02X%02X\n", f.data[0], f.data[1], f.data[2], f.data[3]);
            return 0;
        }
    }
    return 1;
}

// TEA over two 32-bit words under four key words.
void Tea(uint32_t v[2], const uint32_t k[4]) {
    uint32_t a = v[0], b = v[1], sum = 0;
    for (int i = 0; i < 32; ++i) {
        sum += 0x9E3779B9u;
        a += ((b << 4) + k[0]) ^ (b + sum) ^ ((b >> 5) + k[1]);
        b += ((a << 4) + k[2]) ^ (a + sum) ^ ((a >> 5) + k[3]);
    }
    v[0] = a;
    v[1] = b;
}

// KEYFILE: 32 hex digits, the key entry's first 16 data bytes.
int Auth(Link& link, const std::string& keyfile) {
    std::ifstream in(keyfile);
    std::string hex;
    in >> hex;
    // The digits must stand together, since reading stops at the first blank. Digits beyond the
    // 32nd are ignored.
    if (hex.size() < 32) {
        std::cerr << "progtool: " << keyfile << " must hold 32 hex digits\n";
        return 1;
    }
    uint32_t k[4];
    // Eight digits make one key word, the first digit being the most significant: "0000000A..."
    // gives k[0] = 10.
    for (int i = 0; i < 4; ++i) k[i] = static_cast<uint32_t>(std::stoul(hex.substr(8 * i, 8), nullptr, 16));
    Answer a;
    // Any command outside the free ones draws the challenge.
    if (!Exchange(link, "l", 132, {}, &a)) return 1;
    std::string challenge;
    for (const progtool::Frame& f : a.frames) {
        if (f.code == 164) challenge = f.text;
    }
    if (challenge.size() != 28) {
        std::cout << "no challenge: programming is not secured or already authenticated\n";
        return 0;
    }
    // The two words are taken in reverse order: characters 20 to 27 become v[0] and 12 to 19
    // become v[1]. The first 12 characters take no part in the calculation.
    uint32_t v[2] = {static_cast<uint32_t>(std::stoul(challenge.substr(20, 8), nullptr, 16)),
                     static_cast<uint32_t>(std::stoul(challenge.substr(12, 8), nullptr, 16))};
    Tea(v, k);
    Bytes response;
    for (uint32_t w : v) {
        // Eight response bytes, v[0] before v[1], most significant byte first: a word 0x12345678
        // is sent as 12 34 56 78.
        for (int s = 24; s >= 0; s -= 8) response.push_back(static_cast<uint8_t>(w >> s));
    }
    if (!Exchange(link, "ar", 152, response, &a) || !Check(a, "ar")) return 1;
    std::cout << "authenticated\n";
    return 0;
}

}  // namespace

// Printed on standard output for --help and on standard error by Usage. A new option needs a line
// here, an entry in kFlags or kValued, and a branch in main's argument loop.
constexpr char kHelp[] =
    "usage: progtool --connect tcp:HOST:PORT|pty:PATH|DEVICE [--text] [--raw] [--baud N] [--force] COMMAND\n"
    "Reads and writes the radio's information and configuration tables over the serial programming protocol.\n"
    "  info                 the 13 radio information records\n"
    "  tables [DB]          the database's tables (table 1)\n"
    "  fields [DB]          their fields (table 2)\n"
    "  read DB TABLE        a table decoded with its field list\n"
    "  crc DB TABLE         the table's CRC-32\n"
    "  write DB TABLE FILE  the table from its configuration text (as dump writes it; what it does not assign is 0)\n"
    "  dump DIR             every table of the four databases to DIR/radio.cfg\n"
    "  auth KEYFILE         answer the radio's challenge (32 hex digits)\n"
    "  DB TABLE             two numbers (1 0xF3) or the table's name as listings write it (0x01F3)\n"
    "  --connect WHERE      tcp:HOST:PORT, pty:PATH or a serial device\n"
    "  --text               text commands instead of binary ones\n"
    "  --raw                show every frame on standard error\n"
    "  --baud N             ask the radio for N bit/s first (19200, 28800, 115200 or 460800)\n"
    "  --force              write: also a file that assigns no field (every field 0)\n"
    "  --help, -h           this text\n";

// A command line the tool cannot run: the help text on standard error.
int Usage() {
    std::cerr << kHelp;
    return 2;
}

// Exit codes: 0 for success, 2 for a command line that cannot be run (or a write that needs
// --force), 1 when the link, the radio or a file fails.
int main(int argc, char** argv) {
    if (toolhelp::Asked(argc, argv)) return toolhelp::Print(kHelp);
    static const char* const kFlags[] = {"--text", "--raw", "--force", "--help", "-h", nullptr};
    static const char* const kValued[] = {"--connect", "--baud", nullptr};
    if (const char* bad = toolhelp::UnknownOption(argc, argv, kFlags, kValued)) return toolhelp::Unknown("progtool", bad);
    // A radio that goes away mid-command is reported, not a silent SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    bool force = false;
    Link link;
    std::string connect;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--connect" && i + 1 < argc) {
            connect = argv[++i];
        } else if (a == "--text") {
            link.binary = false;
        } else if (a == "--baud" && i + 1 < argc) {
            link.baud = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
            // 28800 is let through although SpeedOf has no constant for it. Text that is no number
            // converts to 0 and is refused here.
            if (SpeedOf(link.baud) == B0 && link.baud != 28800) {
                std::cerr << "progtool: the radio takes 19200, 28800, 115200 or 460800 bit/s\n";
                return 2;
            }
        } else if (a == "--raw") {
            link.raw = true;
        } else if (a == "--force") {
            force = true;
        } else {
            args.push_back(a);
        }
    }
    if (connect.empty() || args.empty()) return Usage();
    const std::string cmd = args[0];
    // A number in decimal or 0x hexadecimal; -1 when the text is none.
    auto parse = [](const std::string& text) -> int64_t {
        char* end = nullptr;
        errno = 0;
        const unsigned long v = std::strtoul(text.c_str(), &end, 0);
        // strtoul would accept a minus sign and wrap the value, so it is refused by hand. The
        // limit of 32 bits keeps each valid number distinct from -1.
        if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || v > 0xFFFFFFFFul) return -1;
        return static_cast<int64_t>(v);
    };
    // The table of read, crc and write: "DB TABLE" or its name "0xDDTT";
    // TABLE may be named whole too, when its database is DB. The words it
    // took are dropped from args; false (a message printed) when it names
    // no table.
    uint32_t db = 1, table = 0;
    auto table_args = [&]() {
        const int64_t first = args.size() > 1 ? parse(args[1]) : -1;
        // A whole name has the database in its upper byte: 0x01F3 gives db 1 and table 0xF3. Names
        // in database 0 cannot be recognised alone, as 0x00F3 is simply 243; those need the form
        // "0 0xF3".
        if (first > 0xFF && first <= 0x3FF) {
            db = static_cast<uint32_t>(first >> 8);
            table = static_cast<uint32_t>(first & 0xFF);
            args.erase(args.begin() + 1);
            return true;
        }
        const int64_t second = args.size() > 2 ? parse(args[2]) : -1;
        if (first < 0 || first > 3 || second < 0 || second > 0x3FF) {
            std::cerr << "progtool: " << cmd << " takes DB TABLE (1 0xF3) or the table's name (0x01F3)\n";
            return false;
        }
        db = static_cast<uint32_t>(first);
        table = static_cast<uint32_t>(second & 0xFF);
        // "1 0x01F3" is accepted as table 0xF3 of database 1, while "2 0x01F3" is refused because
        // the name says database 1. A plain table number up to 0xFF skips this test.
        if (second > 0xFF && static_cast<uint32_t>(second >> 8) != db) {
            std::cerr << "progtool: table " << TableName(static_cast<uint32_t>(second >> 8), table)
                      << " is not in database " << db << "\n";
            return false;
        }
        // After either form args[1] is the word behind the table, so write finds its FILE there
        // without knowing how the table was given.
        args.erase(args.begin() + 1, args.begin() + 3);
        return true;
    };
    // The command line is checked whole before the radio is asked anything.
    if (cmd == "tables" || cmd == "fields") {
        // Without DB the listing is of database 1. Numbers from 4 to 0xFF are passed on, and
        // SelectDatabase reports the radio's answer to them.
        const int64_t given = args.size() > 1 ? parse(args[1]) : 1;
        if (given < 0 || given > 0xFF || args.size() > 2) {
            std::cerr << "progtool: " << cmd << " takes DB, a database number (0 to 3)\n";
            return 2;
        }
        db = static_cast<uint32_t>(given);
    } else if (cmd == "read" || cmd == "crc" || cmd == "write") {
        if (!table_args()) return 2;
        if (cmd == "write" && args.size() < 2) return Usage();
    } else if (cmd == "dump" || cmd == "auth") {
        if (args.size() < 2) return Usage();
    } else if (cmd != "info") {
        return Usage();
    }
    std::string error;
    if (!Connect(connect, &link, &error)) {
        std::cerr << "progtool: " << error << "\n";
        return 1;
    }
    // This comes before SetBaud, which is itself a command: the prompt sent when the session opens
    // would otherwise be taken for the answer to "g".
    if (!Synchronise(link)) return 1;
    if (link.baud != 0 && !SetBaud(link)) return 1;
    if (cmd == "info") return Info(link);
    if (cmd == "tables") {
        if (!SelectDatabase(link, db)) return 1;
        std::vector<TableEntry> t;
        if (!Tables(link, &t)) return 1;
        for (const TableEntry& e : t) {
            std::printf("table %s: %u entries of %u bits, %u fields, %u table bytes\n", TableName(db, e.table).c_str(),
                        e.entries, e.entry_bits, e.fields, e.table_bytes);
        }
        return 0;
    }
    if (cmd == "fields") {
        if (!SelectDatabase(link, db)) return 1;
        std::vector<FieldEntry> f;
        if (!Fields(link, &f)) return 1;
        for (const FieldEntry& e : f) {
            std::printf("table %s field %u: width %u, prefix %u, count %u\n", TableName(db, e.table).c_str(), e.field,
                        e.width, e.prefix, e.count);
        }
        return 0;
    }
    if (cmd == "read") return ReadTable(link, db, table);
    if (cmd == "crc") return Crc(link, db, table);
    if (cmd == "write") return WriteTable(link, db, table, args[1], force);
    if (cmd == "dump") return Dump(link, args[1]);
    // The checks above leave "auth" as the one command that gets here, and they made sure that
    // args[1] exists.
    return Auth(link, args[1]);
}
