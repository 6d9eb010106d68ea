#include "pictures/pcxload2.h"

#include "display/modex_0.h"
#include "pictures/rle.h"
#include "platform/dos.h"
#include "platform/midas.h"

namespace pcxload2 {

// "ZEZOR Error...  " + what + the file's name + "\n", cut to fit the line buffer.
[[noreturn]] void picture_error(const char* what, const char* the_filename, DosFile* file) {
    if (file != nullptr) dos_fclose(file);
    bios_set_mode(0x03);
    char line[160];
    unsigned n = 0;
    auto put = [&](const char* s) {
        for (; *s != '\0' && n + 2 < sizeof line; ++s) line[n++] = *s;
    };
    put("ZEZOR Error...  ");
    put(what);
    put(the_filename);
    line[n++] = '\n';
    line[n] = '\0';
    dos_write(dos_stderr, line);
    midasClose();
    dos_exit(picture_error_status);
}

}  // namespace pcxload2

void load_pcx(const char* the_filename, uint8_t* the_buffer, uint8_t* the_palette,
              uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end) {
    DosFile* file = dos_fopen(the_filename);
    if (file == nullptr) pcxload2::picture_error("Can't open picture ", the_filename, nullptr);

    uint16_t header[4];
    for (uint16_t& word : header) {
        const int lo = dos_fgetc(file);
        const int hi = dos_fgetc(file);
        if (lo < 0 || hi < 0) pcxload2::picture_error("Picture too short: ", the_filename, file);
        word = static_cast<uint16_t>(lo | (hi << 8));
    }
    const uint16_t xmin = header[0], ymin = header[1], xmax = header[2], ymax = header[3];

    // Past the end of the file every byte reads as FFh: a picture cut short goes on with
    // runs of colour FFh until row ymax is done.
    auto next_byte = [file]() -> uint8_t {
        const int c = dos_fgetc(file);
        return c < 0 ? uint8_t{0xFF} : static_cast<uint8_t>(c);
    };
    rle_decode(next_byte, the_buffer, xmin, ymin, xmax, ymax, x_start, y_start, x_end, y_end);

    next_byte();  // the separator, 0Ch in a PCX palette trailer
    for (int i = 0; i < 768; ++i) the_palette[i] = static_cast<uint8_t>(next_byte() >> 2);
    dos_fclose(file);
}

void set_ppal(const uint8_t* the_palette, uint8_t start, uint8_t end) {
    for (uint16_t i = start; i <= end; ++i) {
        set_rgb_reg(static_cast<uint8_t>(i), the_palette[3 * i], the_palette[3 * i + 1],
                    the_palette[3 * i + 2]);
    }
}
