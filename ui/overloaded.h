// `Overloaded`: a visitor made of lambdas, one per alternative of a variant. [any thread]
#pragma once

namespace tapestrel {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang before 17).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace tapestrel
