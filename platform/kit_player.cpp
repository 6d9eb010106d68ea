// The kit's module player (kit_player.h) over libopenmpt: loading, the fixed mixer settings,
// one tick at a time with the row's cells and the channels' levels, and a module's length.
#include "platform/kit_player.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <iterator>
#include <new>
#include <string>
#include <utility>

#include "platform/dos.h"

namespace zox {

namespace {

// Names of the commands, in each format's own numbering: a MOD's 0..F, an S3M's letters
// A..Z as 1..26. Commands without a name here get an empty one.
const char* mod_command_name(uint8_t command) {
    static const char* const names[] = {
        "Arpeggio",      "Slide up",       "Slide down",   "Tone portamento", "Vibrato",      "Tone+Vol slide",
        "Vibr+Vol slide", "Tremolo",       "Set panning",  "Sample offset",   "Volume slide", "Position jump",
        "Set volume",    "Pattern break",  "Extended",     "Set speed",
    };
    return command < std::size(names) ? names[command] : "";
}

const char* s3m_command_name(uint8_t command) {
    static const char* const names[] = {
        "",              "Set speed",       "Jump to order",  "Break pattern",  "Volume slide",  "Slide down",
        "Slide up",      "Tone portamento", "Vibrato",        "Tremor",         "Arpeggio",      "Vibr+Vol slide",
        "Tone+Vol slide", "Channel volume", "Channel vol slide", "Sample offset", "Panning slide", "Retrigger",
        "Tremolo",       "Special",         "Set tempo",      "Fine vibrato",   "Global volume", "Global vol slide",
        "Set panning",   "Panbrello",       "MIDI macro",
    };
    return command < std::size(names) ? names[command] : "";
}

// Samples per tick at tempo t: 2.5 ms * 125 / t, in whole samples as the player counts them.
int32_t tick_samples(int tempo) {
    return static_cast<int32_t>(std::max<int64_t>(1, kTickSamplesTimesBpm / std::max(tempo, 1)));
}

uint16_t field16(int32_t v) { return static_cast<uint16_t>(std::clamp<int32_t>(v, 0, 65535)); }

}  // namespace

struct KitPlayer::Impl {
    openmpt_module* mod = nullptr;
    ~Impl() {
        if (mod) openmpt_module_destroy(mod);
    }
};

KitPlayer::KitPlayer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
KitPlayer::~KitPlayer() = default;

std::unique_ptr<KitPlayer> KitPlayer::load(const uint8_t* data, size_t size, LoadError* error) {
    LoadError ignored;
    LoadError& why = error ? *error : ignored;
    why = LoadError::NotAModule;
    if (!data || size == 0) return nullptr;
    // At the song's end the player says so once and plays on (see next_tick).
    const openmpt_module_initial_ctl ctls[] = {{"play.at_end", "continue"}, {nullptr, nullptr}};
    int code = OPENMPT_ERROR_OK;
    auto impl = std::make_unique<Impl>();
    impl->mod = openmpt_module_create_from_memory2(data, size, openmpt_log_func_silent, nullptr,
                                                   openmpt_error_func_ignore, nullptr, &code, nullptr, ctls);
    if (!impl->mod) {
        if (code == OPENMPT_ERROR_OUT_OF_MEMORY) why = LoadError::OutOfMemory;
        return nullptr;
    }
    // The player tries its formats S3M before MOD; the kit takes these two and nothing else.
    const char* type = openmpt_module_get_metadata(impl->mod, "type");
    const std::string format = type ? type : "";
    openmpt_free_string(type);
    if (format != "s3m" && format != "mod") return nullptr;

    // Fixed mixer settings: the sound depends on nothing but the module. Linear
    // interpolation, as the Gravis Ultrasound mixes; a 70 % stereo width; short volume
    // ramps; no dither; no Amiga filter emulation.
    openmpt_module* m = impl->mod;
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT, 70);
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 1);
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_MASTERGAIN_MILLIBEL, 0);
    openmpt_module_ctl_set_integer(m, "dither", 0);
    openmpt_module_ctl_set_boolean(m, "render.resampler.emulate_amiga", 0);
    openmpt_module_set_repeat_count(m, 0);

    std::unique_ptr<KitPlayer> p(new (std::nothrow) KitPlayer(std::move(impl)));
    if (!p) {
        why = LoadError::OutOfMemory;
        return nullptr;
    }
    p->s3m_ = format == "s3m";
    p->channels_ = std::max(0, openmpt_module_get_num_channels(m));
    // An S3M whose every channel is switched off has no channels, though the player keeps
    // a few silent ones for it.
    if (p->s3m_ && size >= 96 && std::all_of(data + 64, data + 96, [](uint8_t c) { return c == 0xFF; }))
        p->channels_ = 0;
    p->initial_speed_ = openmpt_module_get_current_speed(m);
    p->initial_tempo_ = openmpt_module_get_current_tempo(m);
    p->cells_.assign(static_cast<size_t>(p->channels_), Cell{});
    p->last_note_.assign(static_cast<size_t>(p->channels_), 0);
    p->last_instrument_.assign(static_cast<size_t>(p->channels_), 0);
    why = LoadError::None;
    return p;
}

void KitPlayer::read_row_cells(int pattern, int row) {
    openmpt_module* m = impl_->mod;
    for (int c = 0; c < channels_; ++c) {
        Cell& cell = cells_[static_cast<size_t>(c)];
        cell.note = openmpt_module_get_pattern_row_channel_command(m, pattern, row, c, OPENMPT_MODULE_COMMAND_NOTE);
        cell.instrument =
            openmpt_module_get_pattern_row_channel_command(m, pattern, row, c, OPENMPT_MODULE_COMMAND_INSTRUMENT);
        cell.param = openmpt_module_get_pattern_row_channel_command(m, pattern, row, c, OPENMPT_MODULE_COMMAND_PARAMETER);
        // The effect as the module's own format writes it: a MOD's hex digit, an S3M's letter.
        const char* text = openmpt_module_format_pattern_row_channel_command(m, pattern, row, c, OPENMPT_MODULE_COMMAND_EFFECT);
        const char letter = text && text[0] && !text[1] ? text[0] : '\0';
        openmpt_free_string(text);
        cell.has_effect = true;
        if (!s3m_ && letter >= '0' && letter <= '9') {
            cell.effect = static_cast<uint8_t>(letter - '0');
        } else if (!s3m_ && letter >= 'A' && letter <= 'F') {
            cell.effect = static_cast<uint8_t>(letter - 'A' + 10);
        } else if (s3m_ && letter >= 'A' && letter <= 'Z') {
            cell.effect = static_cast<uint8_t>(letter - 'A' + 1);
        } else {
            cell.has_effect = false;
            cell.effect = 0;
            cell.param = 0;
        }
        // Notes 1..120 (1 is C-0); the values above are note-off and cut marks.
        if (cell.note >= 1 && cell.note <= 120) last_note_[static_cast<size_t>(c)] = cell.note;
        else cell.note = 0;
        if (cell.instrument != 0) last_instrument_[static_cast<size_t>(c)] = cell.instrument;
    }
}

bool KitPlayer::next_tick(std::vector<int16_t>& pcm, KitTick& tick, mpChanInfo* chans) {
    const size_t at = pcm.size();
    const bool played = next_tick(
        [&](size_t n) {
            pcm.resize(at + 2 * n);
            return pcm.data() + at;
        },
        tick, chans);
    if (played) pcm.resize(at + 2 * static_cast<size_t>(tick.length));
    return played;
}

bool KitPlayer::next_tick(const std::function<int16_t*(size_t)>& room, KitTick& tick, mpChanInfo* chans) {
    openmpt_module* m = impl_->mod;
    tick = {};
    // The first sample of a tick makes the player take the tick's row and effects; when it
    // finds the song's end instead it renders nothing once, and plays on at the next call.
    int16_t first[2] = {0, 0};
    size_t n = openmpt_module_read_interleaved_stereo(m, kPlayerRate, 1, first);
    if (n == 0 && ended_before_) return false;  // nothing to play after the end either
    if (n == 0) {
        tick.turned = true;
        ended_before_ = true;
        openmpt_module_set_repeat_count(m, -1);  // from here on the song loops by itself
        n = openmpt_module_read_interleaved_stereo(m, kPlayerRate, 1, first);
        if (n == 0) return false;
    }
    if (!tick.turned) ended_before_ = false;

    const int order = openmpt_module_get_current_order(m);
    const int row = openmpt_module_get_current_row(m);
    const int pattern = openmpt_module_get_current_pattern(m);
    const int speed = openmpt_module_get_current_speed(m);
    const int tempo = openmpt_module_get_current_tempo(m);
    tick.order = field16(order);
    tick.row = field16(row);
    tick.pattern = field16(pattern);
    tick.speed = field16(speed);
    tick.tempo = field16(tempo);
    const bool new_row = order != cells_order_ || row != cells_row_ || pattern != cells_pattern_ ||
                         ticks_on_row_ >= std::max(speed, 1);
    tick.row_start = new_row;
    if (new_row) {
        cells_order_ = order;
        cells_row_ = row;
        cells_pattern_ = pattern;
        ticks_on_row_ = 0;
        read_row_cells(pattern, row);
    }
    ++ticks_on_row_;

    // The rest of the tick.
    const int32_t want = tick_samples(tempo);
    int16_t* out = room(static_cast<size_t>(want));
    out[0] = first[0];
    out[1] = first[1];
    const size_t rest =
        want > 1 ? openmpt_module_read_interleaved_stereo(m, kPlayerRate, static_cast<size_t>(want - 1), out + 2) : 0;
    tick.length = static_cast<int32_t>(1 + rest);

    if (chans) {
        for (int c = 0; c < channels_; ++c) {
            const Cell& cell = cells_[static_cast<size_t>(c)];
            mpChanInfo& ci = chans[c];
            ci = {};
            // The channel's level as the player's meter shows it, on the 0..64 volume scale.
            const float level = std::max(openmpt_module_get_current_channel_vu_left(m, c),
                                         openmpt_module_get_current_channel_vu_right(m, c));
            const int volume = std::clamp(static_cast<int>(level * 64.0f + 0.5f), 0, 64);
            if (cell.note != 0) ci.flags |= mpChanNote;
            if (cell.instrument != 0) ci.flags |= mpChanInstrument;
            if (cell.has_effect) ci.flags |= mpChanCommand;
            if (volume != 0) ci.flags |= mpChanPlaying;
            ci.note = last_note_[static_cast<size_t>(c)];
            ci.instrument = last_instrument_[static_cast<size_t>(c)];
            ci.volume = static_cast<uint8_t>(volume);
            ci.command = cell.effect;
            ci.infobyte = cell.param;
            ci.volumebar = static_cast<uint8_t>(volume);
            ci.commandname = !cell.has_effect ? "" : s3m_ ? s3m_command_name(cell.effect) : mod_command_name(cell.effect);
        }
    }
    return true;
}

double KitPlayer::song_seconds() { return openmpt_module_get_duration_seconds(impl_->mod); }

std::optional<int64_t> module_length_ns(const std::filesystem::path& dir, const char* name) {
    std::vector<uint8_t> data;
    if (!read_data_file(dir, name, kMaxModuleBytes, &data)) return std::nullopt;
    if (data.empty()) return std::nullopt;
    auto player = KitPlayer::load(data.data(), data.size(), nullptr);
    if (!player) return std::nullopt;
    const double seconds = player->song_seconds();
    if (!(seconds > 0) || seconds > 1e6) return std::nullopt;
    return static_cast<int64_t>(seconds * 1e9);
}

}  // namespace zox
