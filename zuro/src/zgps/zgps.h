// zgps: the NMEA 0183 sentence parser for the camera's track files and the
// GPS text of its QuickTime recordings.
//
// Feed it one character at a time (zgps_feed); when a character completes a
// sentence with a correct checksum (and no NUL byte), zgps_parse decodes the
// body into the record of its type. The records of the other types keep
// their last values.
//
// A reader that uses only some types says so with zgps_set_types: the
// sentences of the other types are then passed over as they arrive (no
// copy, no checksum, never completed), which is most of a camera track's
// bytes. The wanted ones complete exactly as without the choice.
//
// Threading: a zgps_parser is used by one thread at a time and holds no lock;
// the module has no global state. Ownership: the parser is a plain record
// owned by its reader (one per file or data-track consumer); nothing here
// allocates.
#pragma once

#include <cstddef>
#include <cstdint>

// Date and time of a fix. fraction is the digits after the time's decimal
// point read as a whole number (".5" -> 5, ".50" -> 50). year has two digits
// (users add 2000); day, month and year are 0 where a sentence has no date.
struct zgps_time {
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t fraction;
    int32_t day;
    int32_t month;
    int32_t year;
};

// Recommended minimum data. Characters are 0 where the field was empty.
struct zgps_rmc {
    char status;      // 'A' valid fix, 'V' void
    double latitude;  // signed decimal degrees, south negative
    char ns;          // 'N' or 'S' as received
    double longitude; // signed decimal degrees, west negative
    char ew;          // 'E' or 'W' as received
    double speed;     // knots
    double course;    // degrees
    zgps_time time;   // UTC time and date
    double variation; // magnetic variation, degrees
    char variation_ew;
    char mode; // NMEA 2.3 mode indicator, 0 in the older form
};

struct zgps_satellite {
    int32_t prn;
    int32_t elevation; // degrees
    int32_t azimuth;   // degrees
    int32_t snr;       // dB
};

// Satellites in view.
struct zgps_gsv {
    int32_t total_messages;
    int32_t message_number;
    int32_t satellites_in_view;
    zgps_satellite satellites[4];
};

// Fix data. Latitude and longitude stay in the received ddmm.mmmm form.
struct zgps_gga {
    zgps_time time; // date fields stay 0
    double latitude;
    char ns;
    double longitude;
    char ew;
    int32_t fix_quality; // 0 no fix
    int32_t satellites;
    double hdop;
    double altitude; // above mean sea level
    char altitude_unit;
    double geoid_separation;
    char geoid_unit;
    double dgps_age;
    int32_t dgps_station;
};

// Dilution of precision and active satellites.
struct zgps_gsa {
    char mode;        // 'M' manual, 'A' automatic
    int32_t fix_type; // 1 none, 2 2D, 3 3D
    int32_t prn[12];
    double pdop;
    double hdop;
    double vdop;
};

// Track made good and ground speed.
struct zgps_vtg {
    double true_track;
    char true_indicator; // 'T'
    double magnetic_track;
    char magnetic_indicator; // 'M'
    double speed_knots;
    char knots_indicator; // 'N'
    double speed_kmh;
    char kmh_indicator; // 'K'
};

// Sentence type codes of zgps_parse. The talker "GP" (the camera's) is
// recognised, and with zgps_set_talkers those of other receivers.
enum zgps_sentence_type : int32_t {
    ZGPS_NONE = 0, // unknown type, too short, or failed to parse
    ZGPS_RMC = 1,
    ZGPS_GSV = 2,
    ZGPS_GGA = 3,
    ZGPS_GSA = 4,
    ZGPS_VTG = 5,
};

// Feed states.
enum zgps_state : int32_t {
    ZGPS_WAITING = 0,   // for '$'
    ZGPS_ADDRESS = 1,   // talker and type, up to the first ','
    ZGPS_FIELDS = 2,    // up to '*'
    ZGPS_CHECKSUM1 = 3, // first checksum digit
    ZGPS_CHECKSUM2 = 4, // second checksum digit
    ZGPS_SKIPPING = 5,  // fields of a sentence of an unwanted type, up to '*'
};

// Bits of zgps_parser::types, one per sentence type code (ZGPS_NONE stands
// for every address that names none of the five).
constexpr uint32_t zgps_type_bit(int32_t type) {
    return uint32_t{1} << type;
}
constexpr uint32_t ZGPS_TYPES_ALL = 0x3f;
constexpr uint32_t ZGPS_TYPES_RMC_GGA = zgps_type_bit(ZGPS_RMC) | zgps_type_bit(ZGPS_GGA);

// Bits of zgps_parser::talkers: the talkers whose sentences are read. GP is
// GPS alone (the camera writes nothing else), GN a fix of several systems
// combined, GL GLONASS, GA Galileo, GB and BD BeiDou.
constexpr uint32_t ZGPS_TALKER_GP = 1u << 0;
constexpr uint32_t ZGPS_TALKER_GN = 1u << 1;
constexpr uint32_t ZGPS_TALKER_GL = 1u << 2;
constexpr uint32_t ZGPS_TALKER_GA = 1u << 3;
constexpr uint32_t ZGPS_TALKER_GB = 1u << 4;
constexpr uint32_t ZGPS_TALKER_BD = 1u << 5;
constexpr uint32_t ZGPS_TALKERS_CAMERA = ZGPS_TALKER_GP;
constexpr uint32_t ZGPS_TALKERS_RECEIVERS = 0x3f;

// The talker bit of the two characters a, b (0 for any talker not listed).
constexpr uint32_t zgps_talker_of(char a, char b) {
    if (a == 'G') {
        switch (b) {
        case 'P':
            return ZGPS_TALKER_GP;
        case 'N':
            return ZGPS_TALKER_GN;
        case 'L':
            return ZGPS_TALKER_GL;
        case 'A':
            return ZGPS_TALKER_GA;
        case 'B':
            return ZGPS_TALKER_GB;
        default:
            return 0;
        }
    }
    return a == 'B' && b == 'D' ? ZGPS_TALKER_BD : 0;
}

// The time field of the last fix sentence of a type taken (see
// zgps_set_talkers): its talker and its text.
struct zgps_fix_stamp {
    char talker[2];
    int32_t length; // 0: none taken yet
    char time[10];
};

constexpr int32_t ZGPS_BUFFER_SIZE = 128;
// The longest body (talker through the second checksum digit) kept; one
// character more abandons the sentence.
constexpr int32_t ZGPS_MAX_BODY = ZGPS_BUFFER_SIZE - 1;

struct zgps_parser {
    char buffer[ZGPS_BUFFER_SIZE]; // body after '$', NUL-terminated when complete
    int32_t length;                // characters in the buffer
    int32_t state;                 // zgps_state
    // Exclusive-or of the address (through its ','; a '*' in it left out)
    // while a sentence arrives; the fields are added once its last checksum
    // digit has come, making it the whole body's once a wanted one ends.
    uint8_t checksum;
    uint32_t types;   // zgps_type_bit of each wanted type
    uint32_t talkers; // ZGPS_TALKER_* of each talker read
    // Receivers' mode only (more than one talker): the RMC and the GGA last
    // taken, and whether the last zgps_parse passed over a sentence as a
    // repeat of them.
    zgps_fix_stamp last_rmc;
    zgps_fix_stamp last_gga;
    int32_t repeated;
    zgps_rmc rmc;
    zgps_gsv gsv;
    zgps_gga gga;
    zgps_gsa gsa;
    zgps_vtg vtg;
};

// The scanner templates of the five sentence types and of the time field.
// Every talker's sentence is read with the template's part after "GP",
// from its third character on.
inline constexpr char ZGPS_TEMPLATE_RMC[] = "GPRMC,%s,%C,%f,%C,%f,%C,%f,%f,%2d%2d%2d,%f,%C,%C*";
inline constexpr char ZGPS_TEMPLATE_GSV[] =
    "GPGSV,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d*";
inline constexpr char ZGPS_TEMPLATE_GGA[] = "GPGGA,%s,%f,%C,%f,%C,%d,%d,%f,%f,%C,%f,%C,%f,%d*";
inline constexpr char ZGPS_TEMPLATE_GSA[] =
    "GPGSA,%C,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%f,%f,%f*";
inline constexpr char ZGPS_TEMPLATE_VTG[] = "GPVTG,%f,%C,%f,%C,%f,%C,%f,%C*";
inline constexpr char ZGPS_TEMPLATE_TIME[] = "%2d%2d%2d";
inline constexpr char ZGPS_TEMPLATE_TIME_FRACTION[] = "%2d%2d%2d.%d";

// Clears the whole state (also to restart at the beginning of a file);
// every type is wanted, of the camera's talker GP only.
void zgps_init(zgps_parser* p);

// Chooses the talkers whose sentences are read (ZGPS_TALKER_* bits):
// ZGPS_TALKERS_RECEIVERS for tracks of other receivers too (u-blox, Quectel,
// SiRF, BeiDou and Garmin loggers), whose RMC, GGA, GSA, GSV and VTG are then
// read exactly as the camera's GP ones; those of a talker not chosen are
// ZGPS_NONE. Call it after zgps_init, before feeding.
//
// With more than one talker, zgps_parse and zgps_parse_fix give one RMC and
// one GGA a second: an RMC (GGA) whose time falls in the same whole second
// as the RMC (GGA) taken last, but that comes from another talker or has
// another time text, is passed over as ZGPS_NONE with repeated set and its
// record left as it was. That is the GP and the GN form of one fix of a
// receiver that writes both (the first one in the file is taken, whichever
// talker: readers go forward and cannot wait for a second form), and the
// fixes after the first of a second of a receiver that writes several a
// second (a 5 Hz logger: the fix at the second's start is taken), so that
// every reader counts one RMC a second as it does for the camera. The same
// sentence text again (same talker, same time) is not a repeat: the camera's
// tracks read as they always have. Time is the time field's text; an RMC or
// GGA without one fails to parse and is never taken.
void zgps_set_talkers(zgps_parser* p, uint32_t talkers);

// Chooses the sentence types that complete (zgps_type_bit of each, e.g.
// ZGPS_TYPES_RMC_GGA). A sentence is of a type by the first five characters
// of its body ("GPRMC"..., or another talker's chosen with zgps_set_talkers;
// anything else is ZGPS_NONE), judged at the first
// ',' (every sentence that can complete has one). The others still run
// through the states and the length limit, so the wanted sentences around
// them complete exactly where and as they would with ZGPS_TYPES_ALL, but
// they never complete. Call it after zgps_init (which wants every type),
// before feeding.
void zgps_set_types(zgps_parser* p, uint32_t types);

// The type code of body[0..length) when its talker is one of talkers (the
// first two characters), the type its next three name; ZGPS_NONE otherwise.
// zgps_address_type with ZGPS_TALKERS_CAMERA.
inline int32_t zgps_address_type_of(const char* body, int32_t length, uint32_t talkers) {
    if (length < 5 || (zgps_talker_of(body[0], body[1]) & talkers) == 0) {
        return ZGPS_NONE;
    }
    const char a = body[2];
    const char b = body[3];
    const char c = body[4];
    if (a == 'R' && b == 'M' && c == 'C') {
        return ZGPS_RMC;
    }
    if (a == 'G' && b == 'G' && c == 'A') {
        return ZGPS_GGA;
    }
    if (a == 'G' && b == 'S' && c == 'V') {
        return ZGPS_GSV;
    }
    if (a == 'G' && b == 'S' && c == 'A') {
        return ZGPS_GSA;
    }
    if (a == 'V' && b == 'T' && c == 'G') {
        return ZGPS_VTG;
    }
    return ZGPS_NONE;
}

// The type code that the first five characters of body[0..length) name
// for the camera's talker GP (ZGPS_NONE for fewer or any others), as
// zgps_set_types judges it with zgps_init's talkers.
inline int32_t zgps_address_type(const char* body, int32_t length) {
    return zgps_address_type_of(body, length, ZGPS_TALKERS_CAMERA);
}

// Whether the sentence in p's buffer (its address complete) is of a wanted
// type (and of a talker read).
inline bool zgps_wanted(const zgps_parser* p) {
    return p->types == ZGPS_TYPES_ALL ||
           (p->types & zgps_type_bit(zgps_address_type_of(p->buffer, p->length, p->talkers))) != 0;
}

// Takes one character. 1 when it completed a sentence whose checksum is
// correct and that holds no NUL byte (which the checksum cannot see): the
// buffer then holds the body from the talker through '*' and the two
// checksum digits, NUL-terminated, until the next character is fed. 0
// otherwise. A state outside 0..5 is fatal: zuro/src/zgps/zgps:178, code 6.
inline int32_t zgps_feed(zgps_parser* p, char c);

// The complete feed step (every state, checksum check, fatal report);
// zgps_feed takes its short path inline and hands everything else here.
int32_t zgps_feed_step(zgps_parser* p, char c);

inline int32_t zgps_feed(zgps_parser* p, char c) {
    // Every step but the last checksum digit is short and runs inline in
    // the reader's loop; the last digit, a full buffer and an impossible
    // state go to zgps_feed_step.
    const int32_t state = p->state;
    const int32_t length = p->length;
    const bool room = static_cast<uint32_t>(length) < static_cast<uint32_t>(ZGPS_MAX_BODY);
    if (state == ZGPS_FIELDS && room) {
        // The bulk of a wanted sentence, tested first: only kept; its
        // checksum is taken over the whole of it once the last digit
        // arrives.
        p->buffer[length] = c;
        p->length = length + 1;
        if (c == '*') {
            p->state = ZGPS_CHECKSUM1;
        }
        return 0;
    }
    if (state == ZGPS_WAITING) {
        if (c == '$') {
            p->checksum = 0;
            p->length = 0;
            p->state = ZGPS_ADDRESS;
        }
        return 0;
    }
    if (!room) {
        return zgps_feed_step(p, c);
    }
    if (state == ZGPS_SKIPPING) {
        // The bulk of an unwanted one: only its length and its end count.
        p->length = length + 1;
        if (c == '*') {
            p->buffer[length] = c;
            p->state = ZGPS_CHECKSUM1;
        }
        return 0;
    }
    if (state == ZGPS_CHECKSUM1) {
        p->buffer[length] = c;
        p->length = length + 1;
        p->state = ZGPS_CHECKSUM2;
        return 0;
    }
    if (state != ZGPS_ADDRESS) {
        return zgps_feed_step(p, c);
    }
    p->buffer[length] = c;
    p->length = length + 1;
    if (c == '*') {
        return 0; // kept in the address, not summed
    }
    p->checksum ^= static_cast<uint8_t>(c);
    if (c == ',') {
        p->state = zgps_wanted(p) ? ZGPS_FIELDS : ZGPS_SKIPPING;
    }
    return 0;
}

// Feeds data[0..size) as zgps_feed would, one character after the other,
// but stops right after a character that completes a sentence with a correct
// checksum. Returns the number of characters taken; *completed is 1 when the
// last of them completed a sentence (call zgps_parse before feeding on), 0
// when all size characters were taken without one. For readers of whole
// blocks: the state stays in registers between characters.
size_t zgps_feed_block(zgps_parser* p, const char* data, size_t size, int32_t* completed);

// Decodes the buffer after zgps_feed gave 1; returns the sentence type code.
// The record of that type is cleared first, then filled.
int32_t zgps_parse(zgps_parser* p);

// Both decode the sentences of the talkers chosen (zgps_set_talkers) and
// apply its one-fix-a-second rule alike.
//
// zgps_parse for readers of fixes only (position, speed, altitude: the
// track summary): the same type code, and of an RMC its status, latitude,
// ns, longitude, ew and speed, of a GGA its fix_quality and altitude exactly
// as zgps_parse gives them. The other fields of those two records are 0
// for a sentence in the usual form (every field between its commas), which
// is read straight from its comma positions; any other is handed to
// zgps_parse, which fills them all. Other types as zgps_parse.
int32_t zgps_parse_fix(zgps_parser* p);
