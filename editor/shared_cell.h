// A reference-counted cell for objects that several main-thread owners reach (the editor state:
// the plug-in's parameter and state code and the open editor window).
//
// Every access borrows the cell for the duration of one call: any number of readers, or one
// writer. A borrow that would overlap a writer (or a writer that would overlap anything) is
// refused rather than performed, so a call that re-enters through the host while the state is
// being changed finds the cell in use and skips its work or leaves it for the next tick.
//
// [main thread] only: the borrow counter is a plain integer.
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace tapestrel {

template <class T>
class SharedCell {
    struct Box {
        template <class... A>
        explicit Box(A&&... args) : value(std::forward<A>(args)...) {}
        T value;
        int borrows = 0;  // > 0: that many readers; -1: one writer
    };

public:
    enum class Use { Free, Reading, Writing };

    /// A shared borrow; the cell stays readable by others and unwritable until it ends.
    class Ref {
    public:
        Ref(Ref&& o) noexcept : box_(std::exchange(o.box_, nullptr)) {}
        Ref& operator=(Ref&&) = delete;
        ~Ref() {
            if (box_) --box_->borrows;
        }
        const T& operator*() const noexcept { return box_->value; }
        const T* operator->() const noexcept { return &box_->value; }

    private:
        friend class SharedCell;
        explicit Ref(Box* b) noexcept : box_(b) { ++box_->borrows; }
        Box* box_;
    };

    /// The only borrow while it lasts.
    class RefMut {
    public:
        RefMut(RefMut&& o) noexcept : box_(std::exchange(o.box_, nullptr)) {}
        RefMut& operator=(RefMut&&) = delete;
        ~RefMut() {
            if (box_) box_->borrows = 0;
        }
        T& operator*() const noexcept { return box_->value; }
        T* operator->() const noexcept { return &box_->value; }

    private:
        friend class SharedCell;
        explicit RefMut(Box* b) noexcept : box_(b) { box_->borrows = -1; }
        Box* box_;
    };

    template <class... A>
    static SharedCell make(A&&... args) {
        SharedCell c;
        c.box_ = std::make_shared<Box>(std::forward<A>(args)...);
        return c;
    }

    /// A reader's borrow, or nothing while someone is writing.
    std::optional<Ref> try_borrow() const {
        if (box_->borrows < 0) return std::nullopt;
        return Ref(box_.get());
    }
    /// The writer's borrow, or nothing while anyone holds a borrow.
    std::optional<RefMut> try_borrow_mut() const {
        if (box_->borrows != 0) return std::nullopt;
        return RefMut(box_.get());
    }
    Use use() const noexcept {
        if (box_->borrows == 0) return Use::Free;
        return box_->borrows > 0 ? Use::Reading : Use::Writing;
    }
    /// How many cells share the value.
    long use_count() const noexcept { return box_.use_count(); }
    explicit operator bool() const noexcept { return box_ != nullptr; }

private:
    std::shared_ptr<Box> box_;
};

}  // namespace tapestrel
