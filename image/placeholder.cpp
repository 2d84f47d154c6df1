// The image library; its pieces arrive with the encoder.
