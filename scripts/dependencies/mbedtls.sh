package=mbedtls

# Only these modules. The platform module, which check_config.h asks for on Windows, would import
# a function that Windows XP lacks.
build() {
  printf '#define MBEDTLS_%s\n' AES_C AES_ROM_TABLES BASE64_C BIGNUM_C CIPHER_MODE_CBC GENPRIME \
    HAVE_ASM MD_C MD5_C OID_C PKCS1_V15 RSA_C "PLATFORM_SNPRINTF_MACRO snprintf" \
    >include/mbedtls/config.h
  $cc "${flags[@]}" -Iinclude -c \
    library/{aes,base64,bignum,constant_time,md,md5,oid,platform_util,rsa,rsa_internal}.c
  "$host-ar" rcs "$1/lib/libmbedcrypto.a" ./*.o
  cp -r include/mbedtls "$1/include"
}
