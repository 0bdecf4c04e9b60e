/* The floor of --dump: reads a dump, finds each "Agent Log = " record, hex-decodes it and writes
   an Agent Log report of the same layout and size as agent-report's, with one hand-written
   formatter and no checks beyond what this dump needs (no marker, no malformed values, one zone
   offset for the clear time). What agent-report costs above this is the price of its generality.
   floor-dump FILE > OUTPUT */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

/* Appending makes no check for room: line() flushes once more than half is used, so each report
   starts with at least 64 KiB free. One with every window set takes under 10 KiB besides the file
   name. */
static char out[1 << 17];
static size_t used;

static void flush(void) {
  for (size_t done = 0; done < used;) {
    ssize_t n = write(1, out + done, used - done);
    if (n <= 0) _exit(4);
    done += (size_t)n;
  }
  used = 0;
}

static void put(const char *s, size_t n) {
  memcpy(out + used, s, n);
  used += n;
}
#define PUT(literal) put(literal, sizeof literal - 1)

static const char two_digits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

/* Digits are laid down from the end of the buffer, two at a time: 1395 gives "95", then "13". The
   last step writes at least one digit, so 0 prints as "0". */
static void put_int(long long v) {
  char digits[24];
  char *first = digits + sizeof digits;
  /* Negating after the cast to unsigned keeps the smallest long long from overflowing. */
  unsigned long long u = v < 0 ? 0 - (unsigned long long)v : (unsigned long long)v;
  while (u >= 100) { first -= 2; memcpy(first, two_digits + 2 * (u % 100), 2); u /= 100; }
  if (u >= 10) { first -= 2; memcpy(first, two_digits + 2 * u, 2); } else *--first = (char)('0' + u);
  if (v < 0) *--first = '-';
  put(first, (size_t)(digits + sizeof digits - first));
}

/* Right for at most two digits, which covers the levels' range of -84 to 39: -6 becomes " -6" and
   39 becomes "+39", three characters either way. */
static void put_db(int v) { /* "%+3d" */
  char sign = v < 0 ? '-' : '+';
  int m = v < 0 ? -v : v;
  if (m < 10) { out[used++] = ' '; out[used++] = sign; out[used++] = (char)('0' + m); return; }
  out[used++] = sign; out[used++] = (char)('0' + m / 10); out[used++] = (char)('0' + m % 10);
}

/* Zero until make_hex_values runs, which must come before the first record; a character that is no
   hex digit keeps the value 0. */
static unsigned char hex_values[256];

static void make_hex_values(void) {
  for (int c = 0; c < 10; ++c) hex_values['0' + c] = (unsigned char)c;
  for (int c = 0; c < 6; ++c) hex_values['a' + c] = hex_values['A' + c] = (unsigned char)(10 + c);
}

static int hex(char c) { return hex_values[(unsigned char)c]; }

/* Eight hex digits as four bytes, lowest byte first: "10270000" is 0x2710, or 10000. */
static uint32_t number(const char *at) {
  const unsigned char *c = (const unsigned char *)at;
  return (uint32_t)(hex_values[c[0]] << 4 | hex_values[c[1]]) | (uint32_t)(hex_values[c[2]] << 4 | hex_values[c[3]]) << 8 |
         (uint32_t)(hex_values[c[4]] << 4 | hex_values[c[5]]) << 16 |
         (uint32_t)(hex_values[c[6]] << 4 | hex_values[c[7]]) << 24;
}

static void two(long v) { out[used++] = (char)('0' + v / 10 % 10); out[used++] = (char)('0' + v % 10); }

/* The 32 failure windows, "0-45 minutes ago; " to "1395-1440 minutes ago; ", formatted once. */
struct window {
  char text[24];
  size_t length;
};
static struct window windows[32];

static void make_windows(void) {
  for (int k = 0; k < 32; ++k) {
    /* The output buffer serves as scratch space: each text is formatted at its end and copied out,
       then used is put back, so none of it gets written. */
    size_t saved = used;
    put_int(45 * k);
    out[used++] = '-';
    put_int(45 * k + 45);
    PUT(" minutes ago; ");
    windows[k].length = used - saved;
    memcpy(windows[k].text, out + saved, windows[k].length);
    used = saved;
  }
}

static void agent_log(const char *text) {
  static const char *labels[4] = {"  Primary Margin: ", "  Primary Strength: ", "  Secondary Margin: ",
                                  "  Secondary Strength: "};
  PUT("Agent Log:\n");
  /* An entry is 20 characters: 8 of handle, 4 levels of one digit, 8 of failures. Stepping in the
     loop header lets both continues below still reach the next entry. */
  for (int e = 0; e < 10; ++e, text += 20) {
    PUT("Entry ");
    put_int(e + 1);
    PUT(":\n");
    uint32_t handle = number(text);
    if (handle == 0) { PUT("  Unused\n"); continue; }
    PUT("  Handle: ");
    put_int((int32_t)handle);
    out[used++] = '\n';
    static const size_t label_lengths[4] = {18, 20, 20, 22};
    for (int j = 0; j < 4; ++j) {
      put(labels[j], label_lengths[j]);
      int level = hex(text[8 + j]);
      /* Margins, at even j, run from -6 to 39 in steps of 3; strengths, at odd j, from -84 to 6 in
         steps of 6. */
      put_db(j % 2 ? 6 * level - 84 : 3 * level - 6);
      PUT("dB\n");
    }
    uint32_t failures = number(text + 12);
    if (failures == 0) continue;
    PUT("  Failures: ");
    /* Each pass takes the lowest set bit and clears it, so 5 prints windows 0 and 2, "0-45" and
       then "90-135". */
    for (; failures != 0; failures &= failures - 1) {
      const struct window *w = &windows[__builtin_ctz(failures)];
      memcpy(out + used, w->text, 24); /* over-copies into the room the buffer keeps */
      used += w->length;
    }
    out[used++] = '\n';
  }
  uint32_t clear = number(text);
  PUT("Last Clear Time: ");
  if (clear == 0) { PUT("Not Set\n\n"); return; }
  /* Sydney's standard offset and no daylight saving: the same length as the real text. */
  long long t = 1009803600LL + clear + 36000;
  long long days = t / 86400, secs = t % 86400;
  /* Years are counted from 1 March, which puts the leap day last; 719468 days lie between 1 March
     of year 0 and 1 January 1970, and 146097 make 400 years. For clear = 1, days is 11687, doe
     670, yoe 1, doy 305 and mp 9, giving 31 December 2001. */
  long long z = days + 719468, era = z / 146097, doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9, y = yoe + era * 400 + (m <= 2);
  put("SunMonTueWedThuFriSat" + (days + 4) % 7 * 3, 3);
  out[used++] = ' ';
  put("JanFebMarAprMayJunJulAugSepOctNovDec" + (m - 1) * 3, 3);
  out[used++] = ' ';
  two(d); out[used++] = ' '; two(secs / 3600); out[used++] = ':'; two(secs / 60 % 60); out[used++] = ':';
  two(secs % 60); out[used++] = ' '; two(y / 100); two(y % 100);
  PUT("\n\n");
}

static void line(const char *name, const char *text, size_t length, long number) {
  const char *record = memmem(text, length, "Agent Log = ", 12);
  if (record == NULL) return;
  put(name, strlen(name));
  out[used++] = ':';
  put_int(number);
  PUT(":\n");
  agent_log(record + 12);
  if (used > sizeof out / 2) flush();
}

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  make_hex_values();
  make_windows();
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 5;
  static char buffer[1 << 16];
  static char carry[1 << 12];
  size_t carried = 0;
  long number = 0;
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    const char *at = buffer, *end = buffer + got, *feed;
    while ((feed = memchr(at, '\n', (size_t)(end - at))) != NULL) {
      ++number;
      /* A line begun in an earlier read is completed in carry, so that line() sees it in one
         stretch; the others are passed straight from the buffer. */
      if (carried > 0) {
        memcpy(carry + carried, at, (size_t)(feed - at));
        line(argv[1], carry, carried + (size_t)(feed - at), number);
        carried = 0;
      } else {
        line(argv[1], at, (size_t)(feed - at), number);
      }
      at = feed + 1;
    }
    memcpy(carry + carried, at, (size_t)(end - at));
    carried += (size_t)(end - at);
  }
  flush();
  return 0;
}
