// placeholder until the foundation sources land
namespace Common { int vornCommonLinked = 0; }
