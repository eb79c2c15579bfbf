// Keeps the writer library non-empty until its sources land.
namespace sfx::pack {}
