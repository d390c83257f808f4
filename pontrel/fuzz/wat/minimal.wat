(module (memory (export "memory") 1) (func (export "mavik_frame") (result i32) (i32.const 1)))
