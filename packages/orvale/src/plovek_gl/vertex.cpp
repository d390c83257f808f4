/*
 * Describes the batcher's vertex to a pipeline; the attributes must keep the field order of
 * Vertex: 12 + 8 + 4 + 16 = 40 bytes.
 */
#include "orvale/plovek_gl/vertex.h"

namespace orvale::plovek_gl {

using namespace tarnel::graphics;

std::vector<VertexAttribute> vertex_attributes() {
  return {VertexAttribute::new_("position", VertexFormat::Float3), VertexAttribute::new_("texcoord", VertexFormat::Float2),
          VertexAttribute::new_("color0", VertexFormat::Byte4), VertexAttribute::new_("normal", VertexFormat::Float4)};
}

}  // namespace orvale::plovek_gl
