#pragma once

#include "data/repos/row_edit.h"

#include <tuple>
#include <utility>

namespace corvanta::repo {

// What a form saves: only the fields whose stored form (trimmed, none for empty, ...) the user
// changed, each written over the value the row held when the form loaded it, exactly as the
// row held it. A value the form merely tidied (an untrimmed title left alone) is no change, and
// the row's untidied value is no other device's version.
struct FormEdit {
    template <TableCompanion C>
    static std::pair<C, C> of(const C& rowLoaded, const C& loadedStored, const C& editStored)
    {
        using R = RecordOf<C>;
        C base;
        C edit;
        std::apply(
            [&](auto... member) {
                const auto one = [&](auto field) {
                    const auto& now = editStored.*field;
                    if (!now.present())
                        return;
                    const auto& was = loadedStored.*field;
                    if (was.present() && detail::sameStored(was.value(), now.value()))
                        return;
                    edit.*field = now;
                    base.*field = (rowLoaded.*field).present() ? rowLoaded.*field : was;
                };
                (one(member), ...);
            },
            TableTraits<R>::companionFields);
        return {base, edit};
    }
};

} // namespace corvanta::repo
