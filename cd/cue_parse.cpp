// Cue sheets: a text of statements, one a line, naming the data files and the tracks in
// them. Every file name is relative to the sheet's own folder.
#include <cstring>
#include <string>
#include <vector>

#include "cd/disc_description.h"
#include "cd/disc_image.h"
#include "core/log.h"
#include "core/text.h"

namespace {

constexpr u32 kCueTokenMax = 4095;        // bytes of one token
constexpr u32 kCuePathMax = 4095;         // wide characters of a joined path
constexpr u64 kCueSheetMaxBytes = 16u << 20;
// A cue time above 100 minutes is no disc position; refusing it keeps every later sum in range.
constexpr s64 kCueMaxFrames = 100 * 4500;

// Line feeds count as blanks too, so code that must stay on one line has to test for '\n' itself.
bool IsBlank(u8 c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Folds ASCII letters only, independent of the locale; other bytes must match exactly.
bool EqualsNoCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Decimal with an optional sign, stopping at the first other character; saturates.
s64 ParseNumber(const char* p, const char* end) {
    bool negative = false;
    // A sign without digits, like an empty range, gives 0.
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    s64 v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Clamping to 45,000,000 after each digit keeps the next multiplication by ten far from
        // overflow and lets the result fit an s32.
        if (v > kCueMaxFrames * 100) v = kCueMaxFrames * 100;
    }
    return negative ? -v : v;
}

// For each statement the calls go SkipToStatement, ReadKeyword, NextOperand as often as needed,
// then SkipRestOfLine. The text is held by reference and must outlive the reader.
class CCueReader {
public:
    CCueReader(const std::vector<u8>& text) : m_text(text) {}

    bool AtEnd() const { return m_pos >= m_text.size(); }

    // Skips blanks of every kind; false at the end of the text.
    bool SkipToStatement() {
        while (m_pos < m_text.size() && IsBlank(m_text[m_pos])) ++m_pos;
        return m_pos < m_text.size();
    }

    // The next operand of the current statement; false when the line (or the text) ends
    // first, and then every later operand is missing too. Sets *tooLong for an oversized token.
    bool NextOperand(std::string& token, bool* tooLong) {
        // Stays set until the next ReadKeyword, so asking again after a missing operand cannot run
        // into the following line.
        if (m_lineEnded) return false;
        while (m_pos < m_text.size() && IsBlank(m_text[m_pos])) {
            // The line feed is left unconsumed: SkipRestOfLine then stops on it at once instead of
            // swallowing the next statement.
            if (m_text[m_pos] == '\n') {
                m_lineEnded = true;
                return false;
            }
            ++m_pos;
        }
        if (m_pos >= m_text.size()) {
            m_lineEnded = true;
            return false;
        }
        return ReadToken(token, tooLong);
    }

    // Call it only after SkipToStatement has answered true, because ReadToken looks at the current
    // byte without checking for the end of the text.
    bool ReadKeyword(std::string& token, bool* tooLong) {
        m_lineEnded = false;
        return ReadToken(token, tooLong);
    }

    void SkipRestOfLine() {
        while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
    }

private:
    bool ReadToken(std::string& token, bool* tooLong) {
        token.clear();
        size_t start = m_pos, end = m_pos;
        // A quote counts only as the first byte of a token; inside an unquoted one it is an
        // ordinary character. The closing quote is stepped over but not returned, and a missing
        // one lets the token run to the end of the text.
        if (m_text[m_pos] == '"') {
            // Runs to the next quote, line breaks included.
            start = ++m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] != '"') ++m_pos;
            end = m_pos;
            if (m_pos < m_text.size()) ++m_pos;
        } else {
            while (m_pos < m_text.size() && !IsBlank(m_text[m_pos])) ++m_pos;
            end = m_pos;
        }
        // 4,095 bytes pass and 4,096 do not. The token is then left empty, and the flag tells this
        // failure from a line that merely ended.
        if (end - start > kCueTokenMax) {
            *tooLong = true;
            return false;
        }
        token.assign(reinterpret_cast<const char*>(m_text.data()) + start, end - start);
        return true;
    }

    const std::vector<u8>& m_text;
    size_t m_pos = 0;
    bool m_lineEnded = false;
};

// mm:ss:ff in frames; blanks inside are dropped, missing fields count as 0. False for a
// time outside the disc.
bool ParseTime(const std::string& token, s32* frames) {
    // Blanks can get this far inside a quoted token.
    std::string compact;
    for (char c : token)
        if (!IsBlank(u8(c))) compact += c;
    s64 fields[3] = {0, 0, 0};
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t colon = compact.find(':', start);
        const size_t end = colon == std::string::npos ? compact.size() : colon;
        fields[i] = ParseNumber(compact.data() + start, compact.data() + end);
        // Fields fill from the left, so a lone "10" means ten minutes, or 45,000 frames.
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    // "01:00:10" gives 4,510 frames. Single fields are not held to 59 or 74: "00:75:00" counts as
    // 5,625. Since ParseNumber saturates, the sum cannot overflow before the range test.
    const s64 v = fields[0] * 4500 + fields[1] * 75 + fields[2];
    if (v < 0 || v > kCueMaxFrames) return false;
    *frames = s32(v);
    return true;
}

bool ReadWholeFile(const wchar_t* path, std::vector<u8>& out) {
    CKorvaneFile file;
    file.Open(path, kFileMode_Read);
    if (!file.IsOpen()) return false;
    const u64 size = file.GetSize();
    if (size > kCueSheetMaxBytes) {
        Log_PrintW(kLog_Error, L"Cue sheet too large: '%ls'\n", path);
        return false;
    }
    out.resize(size_t(size));
    // An empty file succeeds without a read and leaves out empty.
    return size == 0 || file.Read(out.data(), size) == size;
}

// What one statement leaves behind for the next. The current file and track are kept as indexes,
// since pointers into desc's vectors would dangle once a push_back moves the elements.
struct SCueState {
    SDiscDescription& desc;
    // Ends in its separator, or is empty when the sheet's path has no folder, so a file name can
    // be appended directly.
    std::wstring folder;
    s32 currentFile = -1;
    bool fileOpen = false;
    s32 currentTrack = -1;
    bool leadOutGiven = false;
};

// folder + UTF-8 name; false when the joined path is too long.
bool JoinPath(const SCueState& st, const std::string& name, std::wstring& out) {
    std::wstring wide;
    Str_Utf8ToWString(wide, name);
    out = st.folder + wide;
    if (out.size() > kCuePathMax) {
        Log_Print(kLog_Error, "Cue sheet path too long.\n");
        return false;
    }
    return true;
}

struct SCueMode {
    const char* word;
    s32 audio;
    s32 sectorSize;
    u32 flags;
};
// Every data mode is read as 2352-byte sectors, whatever size its name gives.
constexpr SCueMode kCueModes[] = {
    {"AUDIO", 1, 2352, 0},      {"CDG", 1, 2448, kDiscTrackFlag_RawCdg}, {"AUDIOWITHSUB", 1, 2448, 0},
    {"MODE1/2352", 0, 2352, 0}, {"MODE2/2324", 0, 2352, 0},            {"MODE2/2336", 0, 2352, 0},
    {"MODE2/2352", 0, 2352, 0}, {"CDI/2336", 0, 2352, 0},              {"CDI/2352", 0, 2352, 0},
};

// One statement after its keyword; false ends the sheet with failure.
bool RunStatement(SCueState& st, CCueReader& rd, const std::string& keyword, bool* tooLong) {
    // An operand that is missing and one that is too long both come back as false from
    // NextOperand. The branches tell them apart by *tooLong and leave the message for the
    // oversized one to Cue_Parse.
    SDiscDescription& desc = st.desc;
    std::string arg;
    if (EqualsNoCase(keyword, "FILE")) {
        if (!rd.NextOperand(arg, tooLong)) {
            if (!*tooLong) Log_Print(kLog_Error, "Unsupported convention: Endline before path following FILE entry.\n");
            return false;
        }
        std::wstring full;
        if (!JoinPath(st, arg, full)) return false;
        auto file = std::make_shared<CKorvaneFile>();
        file->Open(full.c_str(), kFileMode_Read);
        st.fileOpen = file->IsOpen();
        if (!st.fileOpen) {
            Log_PrintW(kLog_Error, L"Failed to open FILE: '%ls'\n", full.c_str());
            return false;
        }
        // Taken before the push, so it is the index the new file is about to get.
        st.currentFile = s32(desc.dataFiles.size());
        desc.dataFiles.push_back(file);
        return true;
    }
    if (EqualsNoCase(keyword, "TRACK")) {
        if (st.currentFile < 0 || !st.fileOpen) {
            Log_Print(kLog_Error, "Unsupported convention: Encountered TRACK without active FILE.\n");
            return false;
        }
        SDiscTrack track;
        track.dataFile = st.currentFile;
        track.subchannelFile = -1;
        track.fileSize = desc.dataFiles[size_t(st.currentFile)]->GetSize();
        desc.tracks.push_back(track);
        st.currentTrack = s32(desc.tracks.size() - 1);
        // The reference holds until the next push into desc.tracks; nothing below in this branch
        // adds one.
        SDiscTrack& t = desc.tracks.back();
        if (rd.NextOperand(arg, tooLong)) {
            const s64 number = ParseNumber(arg.data(), arg.data() + arg.size());
            t.number = s32(number);
            SDiscSession& s = desc.sessions.back();
            // Widens the session's range to take in this number. The comparison is unsigned, so a
            // negative firstTrack ranks above every ordinary number and is replaced by the first
            // one seen.
            if (u32(t.number) < u32(s.firstTrack)) s.firstTrack = t.number;
            if (u32(t.number) > u32(s.lastTrack)) s.lastTrack = t.number;
        }
        // Without this test an oversized number would be passed over and the next operand taken as
        // the mode.
        if (*tooLong) return false;
        if (!rd.NextOperand(arg, tooLong)) {
            // A track without a mode has no sector size to measure its file by.
            if (!*tooLong) Log_Print(kLog_Error, "Unsupported convention: TRACK %i without a track type.\n", t.number);
            return false;
        }
        for (const SCueMode& m : kCueModes) {
            if (EqualsNoCase(arg, m.word)) {
                t.audio = m.audio;
                t.sectorSize = m.sectorSize;
                t.flags = m.flags;
                break;
            }
        }
        // Catches a mode that is not in the table; this relies on a new track starting with
        // sectorSize 0.
        if (t.sectorSize == 0) {
            Log_Print(kLog_Error, "Unsupported track type: %s\n", arg.c_str());
            return false;
        }
        if (t.fileSize % u64(t.sectorSize) != 0)
            Log_Print(kLog_Warning,
                      "Track %i isn't evenly divisible by sector size, remaining bytes will be inaccessible.\n",
                      t.number);
        return true;
    }
    if (EqualsNoCase(keyword, "INDEX") || EqualsNoCase(keyword, "PREGAP")) {
        // The keyword is already known to be one of the two, so its length is enough: INDEX has
        // five letters, PREGAP six.
        const bool isIndex = keyword.size() == 5;
        if (st.currentTrack < 0) {
            Log_Print(kLog_Error, isIndex ? "Unsupported convention: Encountered INDEX before TRACK.\n"
                                          : "Unsupported convention: Encountered PREGAP before TRACK.\n");
            return false;
        }
        s64 number = 0;
        if (isIndex) {
            // A missing operand makes the statement a no-op, while an oversized one ends the
            // sheet.
            if (!rd.NextOperand(arg, tooLong)) return !*tooLong;
            number = ParseNumber(arg.data(), arg.data() + arg.size());
        }
        if (!rd.NextOperand(arg, tooLong)) return !*tooLong;
        s32 frames = 0;
        if (!ParseTime(arg, &frames)) {
            Log_Print(kLog_Error, "Bad time in cue sheet: %s\n", arg.c_str());
            return false;
        }
        SDiscTrack& t = desc.tracks[size_t(st.currentTrack)];
        // INDEX 02 and up must still carry a valid time, but the value is dropped.
        if (!isIndex || number == 0)
            t.pregap = frames;
        else if (number == 1)
            t.index1 = frames;
        return true;
    }
    if (EqualsNoCase(keyword, "REM")) {
        if (!rd.NextOperand(arg, tooLong)) return !*tooLong;
        if (EqualsNoCase(arg, "SESSION")) {
            const SDiscSession& s = desc.sessions.back();
            // Opens a session only when the current one already has a track. A SESSION remark
            // ahead of the first TRACK therefore keeps using the initial session, and no empty
            // session is left between two others.
            if (s.lastTrack >= s.firstTrack) desc.sessions.push_back(SDiscSession{});
        } else if (EqualsNoCase(arg, "LEAD-OUT")) {
            if (!rd.NextOperand(arg, tooLong)) return !*tooLong;
            s32 frames = 0;
            if (!ParseTime(arg, &frames)) {
                Log_Print(kLog_Error, "Bad time in cue sheet: %s\n", arg.c_str());
                return false;
            }
            // Goes to the session open at this point. A LEAD-OUT of 10:00:00 is stored as 45,000 +
            // 150 = 45,150.
            desc.sessions.back().leadOut = frames + 150;
            st.leadOutGiven = true;
        } else if (EqualsNoCase(arg, "DIX_SUBCODE")) {
            if (st.currentTrack < 0) {
                Log_Print(kLog_Warning, "Unsupported convention: DIX_SUBCODE entry before track entry.\n");
                return true;
            }
            SDiscTrack& t = desc.tracks[size_t(st.currentTrack)];
            // The first subchannel file of a track wins; a later one is passed over before its
            // name is even read.
            if (t.subchannelFile != -1) return true;
            if (!rd.NextOperand(arg, tooLong)) return !*tooLong;
            std::wstring full;
            if (!JoinPath(st, arg, full)) return false;
            auto file = std::make_shared<CKorvaneFile>();
            file->Open(full.c_str(), kFileMode_Read);
            if (!file->IsOpen()) {
                Log_PrintW(kLog_Error, L"Failed to open DIX_SUBCODE: '%ls'\n", full.c_str());
                return false;
            }
            t.subchannelFile = s32(desc.subchannelFiles.size());
            desc.subchannelFiles.push_back(file);
        }
        return true;
    }
    // Statements with other keywords are ignored, not refused.
    return true;
}

// Sessions of tracks, track extents and absolute addresses.
bool LayOutTracks(SDiscDescription& desc, bool leadOutGiven, const wchar_t* path) {
    // Tracks are matched to sessions by number, so when two ranges overlap the later session takes
    // the track.
    for (size_t i = 0; i < desc.sessions.size(); ++i)
        for (SDiscTrack& t : desc.tracks)
            if (t.number >= desc.sessions[i].firstTrack && t.number <= desc.sessions[i].lastTrack) t.session = s32(i);

    for (size_t i = 0; i < desc.tracks.size(); ++i) {
        SDiscTrack& t = desc.tracks[i];
        const SDiscSession& s = desc.sessions[size_t(t.session)];
        const s64 b = t.sectorSize;
        // A track ends at its session's lead-out if it is the last one there, else at the next
        // track's index 1 in the same file, else at the end of its file. With index 1 at 0 and
        // 20,000 in a file of 30,000 sectors, the tracks get 20,000 and 10,000.
        s64 end;
        if (leadOutGiven && s.leadOut >= 0 && t.number == s.lastTrack)
            end = s.leadOut;
        else if (i + 1 < desc.tracks.size() && desc.tracks[i + 1].dataFile == t.dataFile)
            end = desc.tracks[i + 1].index1;
        else
            end = s64(t.fileSize / u64(b));
        // Goes negative when index times run backwards within a file; a count of zero passes.
        const s64 count = end - t.index1;
        if (count < 0 || end > kDiscMaxSectors) {
            Log_PrintW(kLog_Error, L"Track %d of '%ls' ends before it starts or past the disc.\n", t.number, path);
            return false;
        }
        t.sectorCount = s32(count);
        t.fileOffset = u64(t.index1) * u64(b);
        t.startAddress = t.index1;
    }

    // 11400 frames stand for a 90-second lead-out, a 60-second lead-in and a 2-second
    // pregap; 6900 for a 30-second lead-out, the lead-in and the pregap.
    s64 total = 0;
    // The second pass turns positions within files into disc addresses; total is the number of
    // frames laid down so far, without the 150 that precede the first track.
    s32 prevSession = -1, prevFile = -1;
    for (SDiscTrack& t : desc.tracks) {
        // A session change inside one data file adds no gap; the file has to change as well.
        if (prevSession >= 0 && prevSession != t.session && t.dataFile != prevFile) {
            total += prevSession == 0 ? 11400 : 6900;
            // The stored lead-out already carries 150 frames, so the gap shrinks by as many:
            // 11,250 after the first session.
            if (leadOutGiven) total -= 150;
        }
        prevSession = t.session;
        prevFile = t.dataFile;
        // In one shared file, index 1 at 20,000 with total 20,000 gives x = 20,150, which is the
        // start. In a file of its own with index 1 at 150, x is below total, so total grows to
        // 20,150 and the start is 20,300: the 150 frames ahead of index 1 take up disc space too.
        s64 x = t.index1;
        if (x < total || (total == 0 && x > 0))
            total += x;
        else
            x += 150;
        // Takes the later of the two candidates, so a track cannot start before the frames already
        // laid down.
        const s64 start = total + 150 > x ? total + 150 : x;
        if (start > kDiscMaxSectors) {
            Log_PrintW(kLog_Error, L"Track %d of '%ls' lies past the end of the disc.\n", t.number, path);
            return false;
        }
        t.startAddress = s32(start);
        total += t.sectorCount;
    }
    return true;
}

}  // namespace

// A false return can leave files, tracks and sessions already added to desc.
bool Cue_Parse(SDiscDescription& desc, const wchar_t* path) {
    std::vector<u8> text;
    if (!path || !ReadWholeFile(path, text)) return false;

    SCueState st{desc, {}};
    const wchar_t* cut = nullptr;
    for (const wchar_t* p = path; *p; ++p)
        if (*p == L'/' || *p == L'\\') cut = p;
    // Keeps the separator: "discs/game.cue" gives "discs/".
    if (cut) st.folder.assign(path, size_t(cut - path + 1));

    // Has to exist before the first statement, because TRACK, SESSION and LEAD-OUT all reach for
    // sessions.back().
    desc.sessions.push_back(SDiscSession{});
    CCueReader rd(text);
    bool result = true;
    std::string keyword;
    while (result && rd.SkipToStatement()) {
        bool tooLong = false;
        if (rd.ReadKeyword(keyword, &tooLong))
            result = RunStatement(st, rd, keyword, &tooLong);
        // The one place that reports an oversized token, whether keyword or operand; it also turns
        // a skipped keyword into a failure.
        if (tooLong) {
            Log_Print(kLog_Error, "Cue sheet token longer than %u bytes.\n", kCueTokenMax);
            result = false;
        }
        // Drops operands that no branch asked for, so they are not taken for a new statement.
        rd.SkipRestOfLine();
    }

    // Removes a last session that received no track, such as one opened by a closing SESSION
    // remark. A sheet without any tracks ends up with no session and fails on the next line.
    if (desc.sessions.back().firstTrack > desc.sessions.back().lastTrack) desc.sessions.pop_back();
    if (desc.sessions.empty() || !result) return false;
    if (!LayOutTracks(desc, st.leadOutGiven, path)) return false;
    if (!Disc_ValidateDescription(desc, path)) return false;
    Disc_FillTrackSubchannels(desc);
    return true;
}
