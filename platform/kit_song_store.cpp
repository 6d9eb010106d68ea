// The kept song (kit_song_store.h): one module's song for the runs that play the same bytes.
#include "platform/kit_song_store.h"

#include <unistd.h>

#include <utility>

namespace zox {

KitSongReading KitSongStore::read(std::vector<uint8_t> bytes, KitPlayer::LoadError* error) {
    *error = KitPlayer::LoadError::None;
    // A child process (fork) has the parent's kept song but not the thread that renders it,
    // and perhaps a lock that thread held: it leaves that song alone, untouched.
    if (song_ && song_process_ != getpid()) {
        static auto* const left_alone = new std::vector<std::shared_ptr<KitAhead>>;
        left_alone->push_back(std::move(song_));
        bytes_ = {};
    }
    // The same bytes play the same song: a song kept whole from its first tick is read again
    // instead of loaded and rendered again.
    KitSongReading reading;
    if (song_ && bytes == bytes_) reading.reader = song_->read();
    if (!reading.reader) {
        song_.reset();
        bytes_ = {};
        std::unique_ptr<KitPlayer> player = KitPlayer::load(bytes.data(), bytes.size(), error);
        if (!player) return {};
        song_ = std::make_shared<KitAhead>(std::move(player));
        bytes_ = std::move(bytes);
        song_process_ = getpid();
        reading.reader = song_->read();
    }
    reading.song = song_;
    return reading;
}

void KitSongStore::forget() {
    // A run holds the song it reads; the store's is then not the only one.
    if (song_ && song_.use_count() > 1) return;
    song_.reset();
    bytes_ = {};
}

KitSongStore& kept_song() {
    static KitSongStore store;
    return store;
}

}  // namespace zox

