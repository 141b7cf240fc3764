# The product's identity, shared by every deliverable, the processor and the editor kit.
set(VORL_PRODUCT_NAME "Vorl")
set(VORL_VERSION "0.1.2")
set(VORL_VENDOR "Plumwick")
set(VORL_DESCRIPTION "A guitar compressor on one knob, from clean squeeze to wrecked.")

# The maker's web domain names the plug-in in every format (LV2 URI, CLAP id).
set(VORL_DOMAIN "plumwick.example" CACHE STRING "The maker's web domain, used in the LV2 URI and the CLAP id")

set(VORL_LV2_URI "https://${VORL_DOMAIN}/lv2/vorl")

# The maker's home page, shown and opened by the editor's About panel.
set(VORL_MAKER_URL "https://${VORL_DOMAIN}/")
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/CheckMakerUrl.cmake)
vorl_check_maker_url("${VORL_MAKER_URL}")

# The CLAP id is the reversed domain followed by the product: plumwick.example -> example.plumwick.vorl
string(REPLACE "." ";" _vorl_domain_parts "${VORL_DOMAIN}")
list(REVERSE _vorl_domain_parts)
list(JOIN _vorl_domain_parts "." _vorl_reversed_domain)
set(VORL_CLAP_ID "${_vorl_reversed_domain}.vorl")
unset(_vorl_domain_parts)
unset(_vorl_reversed_domain)
