#pragma once
// A table that what comes from outside adds to (senders, host names) holds
// a fixed number of entries: a new one beyond it forgets the one met longest
// ago, so that no number of distinct values grows the memory.
#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace foundation {

template <typename Valeur>
class TableBornee {
public:
    explicit TableBornee(size_t capacite) : capacite_(capacite) {}

    // The entry of CLE, met now; nullptr when it is not kept.
    Valeur *Trouver(const std::string &cle)
    {
        const auto it = index_.find(cle);
        if (it == index_.end())
            return nullptr;
        ordre_.splice(ordre_.begin(), ordre_, it->second);
        return &it->second->second;
    }

    // The entry of CLE, met now, made when it is not kept; the entry it
    // forgets to make room is handed to OUBLIEE first.
    template <typename Oubli>
    Valeur &Prendre(const std::string &cle, bool &nouvelle, Oubli &&oubliee)
    {
        nouvelle = false;
        if (Valeur *v = Trouver(cle))
            return *v;
        nouvelle = true;
        if (index_.size() >= capacite_ && !ordre_.empty()) {
            oubliee(ordre_.back().second);
            index_.erase(ordre_.back().first);
            ordre_.pop_back();
        }
        ordre_.emplace_front(cle, Valeur{});
        index_.emplace(cle, ordre_.begin());
        return ordre_.front().second;
    }
    Valeur &Prendre(const std::string &cle)
    {
        bool nouvelle = false;
        return Prendre(cle, nouvelle, [](const Valeur &) {});
    }

    size_t size() const { return index_.size(); }
    void clear()
    {
        index_.clear();
        ordre_.clear();
    }

private:
    std::list<std::pair<std::string, Valeur>> ordre_; // the last met first
    std::unordered_map<std::string, typename std::list<std::pair<std::string, Valeur>>::iterator> index_;
    size_t capacite_;
};

} // namespace foundation
